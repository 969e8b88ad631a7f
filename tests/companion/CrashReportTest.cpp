/*
 * Runs a helper program that crashes in a chosen way and checks what the crash handler leaves
 * behind. It expects one minidump named for the program and version, with exception, thread and
 * module streams that point at the fault, one log line describing the crash, and a reports folder
 * cut down to the newest five. The fixture gives each process its own temporary root, emptied
 * before use, and points TALONIX_LOG_FILE at a log inside it for the child. Minidump reads the
 * dump bytes directly by offset.
 */
#include <gmock/gmock.h>
#include <windows.h>
// after windows.h, whose types it uses
#include <dbghelp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "common/CrashDumpNames.h"
#include "common/CrashHandler.h"

namespace {

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A minidump read by its published layout, without dbghelp.
class Minidump {
public:
    explicit Minidump(std::string bytes) : bytes_(std::move(bytes)) {}

    const MINIDUMP_HEADER* header() const { return at<MINIDUMP_HEADER>(0); }
    // The stream of `type`, or null.
    template <typename T>
    const T* stream(MINIDUMP_STREAM_TYPE type) const {
        const MINIDUMP_HEADER* head = header();
        if (!head) return nullptr;
        for (ULONG32 i = 0; i < head->NumberOfStreams; ++i) {
            // Directory entries lie back to back from StreamDirectoryRva. An entry that falls past
            // the end of the file comes back null and is skipped. The DataSize check keeps a
            // stream shorter than T from being returned as a whole T.
            const auto* entry = at<MINIDUMP_DIRECTORY>(head->StreamDirectoryRva + i * sizeof(MINIDUMP_DIRECTORY));
            if (entry && entry->StreamType == static_cast<ULONG32>(type) && entry->Location.DataSize >= sizeof(T))
                return at<T>(entry->Location.Rva);
        }
        return nullptr;
    }
    // Reads a length-prefixed string: a 32-bit byte count, then that many bytes of UTF-16, so a
    // count of 10 gives 5 characters. A string that runs past the end of the file gives the
    // placeholder instead.
    std::wstring text(RVA rva) const {
        const auto* length = at<ULONG32>(rva);
        if (!length || rva + 4 + *length > bytes_.size()) return L"<outside the file>";
        std::wstring value(*length / 2, L'\0');
        std::memcpy(value.data(), bytes_.data() + rva + 4, *length);
        return value;
    }
    template <typename T>
    const T* at(size_t offset) const {
        // A view into the bytes that returns null unless all of T fits. For example, a header at
        // offset 0 needs the file to hold at least sizeof(MINIDUMP_HEADER) bytes. The pointer
        // stays valid only while this object lives.
        return offset + sizeof(T) <= bytes_.size() ? reinterpret_cast<const T*>(bytes_.data() + offset) : nullptr;
    }

private:
    std::string bytes_;
};

constexpr DWORD kAccessViolation = 0xC0000005;

class CrashReportTest : public ::testing::Test {
protected:
    // Each test process gets its own root folder, emptied first, so files from an earlier run
    // cannot be counted as reports.
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = L"";
        GetTempPathW(MAX_PATH + 1, temp);
        root = std::wstring(temp) + L"talonix-crash-" + std::to_wstring(GetCurrentProcessId());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        folder = root + L"\\Crashes";
        logFile = root + L"\\test.log";
    }
    void TearDown() override {
        // Cleared so that later children started by this process do not inherit this test's log
        // path.
        SetEnvironmentVariableW(L"TALONIX_LOG_FILE", nullptr);
        std::filesystem::remove_all(root);
    }

    ProgramRun crash(const wchar_t* where) {
        // The variable is set in this process so the child started by runProgram inherits it. The
        // folder is quoted as a single argument, and where selects the kind of crash.
        SetEnvironmentVariableW(L"TALONIX_LOG_FILE", logFile.c_str());
        return runProgram(thisProgramFolder() + L"crashing_program.exe", L"\"" + folder + L"\" " + where);
    }

    std::vector<std::wstring> reports() const {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (crash_report::isDumpOf(entry.path().filename().wstring(), L"Talonix Vivezevad"))
                names.push_back(entry.path().filename().wstring());
        return names;
    }

    std::wstring root, folder, logFile;
};

}  // namespace

// A crash on the main thread or on another one, or a C++ exception nothing
// catches, leaves a minidump that tells what happened where: the exception,
// the crashed thread with its stack, and the module the faulting
// instruction lies in (for the uncaught exception: the system's, which
// raised it).
TEST_F(CrashReportTest, ACrashLeavesAReadableMinidumpPointingIntoOurModule) {
    const struct {
        const wchar_t* where;
        DWORD code;
        const char* module;  // a pattern for the log line
    } cases[] = {
        {L"main", kAccessViolation, "crashing_program\\.exe"},
        {L"thread", kAccessViolation, "crashing_program\\.exe"},
        {L"throw", kUncaughtCppExceptionCode, "\\w+\\.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Emptied for each case so that exactly one report can be found. A failed ASSERT returns
        // from the whole test, so the remaining cases then do not run.
        std::filesystem::remove_all(folder);
        const ProgramRun run = crash(c.where);
        EXPECT_EQ(static_cast<DWORD>(run.exitCode), c.code);

        const std::vector<std::wstring> names = reports();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_THAT(names[0], ::testing::HasSubstr(L" v" TALONIX_PROGRAM_VERSION L" #"));
        const Minidump dump(contentOf(std::filesystem::path(folder) / names[0]));
        ASSERT_NE(dump.header(), nullptr);
        EXPECT_EQ(dump.header()->Signature, 0x504D444Du);  // "MDMP" (the header's macro is a multi-character constant)

        const auto* exception = dump.stream<MINIDUMP_EXCEPTION_STREAM>(ExceptionStream);
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->ExceptionRecord.ExceptionCode, c.code);
        const ULONG64 faultAt = exception->ExceptionRecord.ExceptionAddress;

        const auto* threads = dump.stream<MINIDUMP_THREAD_LIST>(ThreadListStream);
        ASSERT_NE(threads, nullptr);
        bool crashedThreadWithStack = false;
        // The crashed thread is the one whose id the exception stream names, and it must also have
        // captured stack memory.
        for (ULONG32 i = 0; i < threads->NumberOfThreads; ++i)
            if (threads->Threads[i].ThreadId == exception->ThreadId && threads->Threads[i].Stack.Memory.DataSize > 0)
                crashedThreadWithStack = true;
        EXPECT_TRUE(crashedThreadWithStack) << "thread " << exception->ThreadId;

        const auto* modules = dump.stream<MINIDUMP_MODULE_LIST>(ModuleListStream);
        ASSERT_NE(modules, nullptr);
        std::wstring faultingModule = L"<none>";
        // An address belongs to a module when BaseOfImage <= address < BaseOfImage + SizeOfImage.
        // For example, base 0x400000 with size 0x10000 covers up to 0x40FFFF. If no module
        // matches, the name stays the placeholder and the EndsWith check below fails.
        for (ULONG32 i = 0; i < modules->NumberOfModules; ++i) {
            const MINIDUMP_MODULE& module = modules->Modules[i];
            if (faultAt >= module.BaseOfImage && faultAt < module.BaseOfImage + module.SizeOfImage)
                faultingModule = dump.text(module.ModuleNameRva);
        }
        if (c.code == kAccessViolation)
            EXPECT_THAT(faultingModule, ::testing::EndsWith(L"crashing_program.exe"));
        else
            EXPECT_THAT(faultingModule, ::testing::EndsWith(L".dll"));

        // One line written at once, after what the log held before the crash.
        const std::string log = contentOf(logFile);
        EXPECT_THAT(log, ::testing::HasSubstr("Crashing program : about to crash\n"));
        char code[16];
        // Formats the code as 0x followed by eight upper-case hex digits, zero-padded, to match
        // how the log line is expected to print it.
        snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(c.code));
        // The pattern covers the whole crash line: the code, the module with its hex offset, the
        // thread id, and a dump path inside the Crashes folder, up to the newline.
        EXPECT_THAT(log, ::testing::ContainsRegex(std::string("Crash : exception ") + code + " at " + c.module +
                                                  "\\+0x\\w+ \\(thread \\d+\\); crash report written to "
                                                  ".*Crashes\\\\Talonix Vivezevad .*\\.dmp\n"));
        // Removed so the next case's log checks see only the lines written by its own child.
        std::filesystem::remove(logFile);
    }
}

// The folder keeps the last five reports, the new one included: older ones
// go, other files (another program's reports too) stay.
TEST_F(CrashReportTest, TheLastFiveReportsAreKept) {
    std::filesystem::create_directories(folder);
    const std::vector<std::wstring> earlier = {L"Talonix Vivezevad 2024-01-01 10-00-00 v1.0 #1.dmp",
                                               L"Talonix Vivezevad 2024-01-02 10-00-00 v1.0 #2.dmp",
                                               L"Talonix Vivezevad 2024-01-03 10-00-00 v1.0 #3.dmp",
                                               L"Talonix Vivezevad 2024-01-04 10-00-00 v1.0 #4.dmp",
                                               L"Talonix Vivezevad 2024-01-05 10-00-00 v1.0 #5.dmp",
                                               L"Talonix Vivezevad 2024-01-06 10-00-00 v1.0 #6.dmp",
                                               L"Reported.txt",
                                               L"talonix-native-client 2023-01-01 10-00-00 v1.0 #7.dmp"};
    for (const std::wstring& name : earlier) std::ofstream(std::filesystem::path(folder) / name) << "x";

    crash(L"main");

    std::vector<std::wstring> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().wstring());
    // The expected survivors are the four newest planted reports and the two files that are not
    // this program's reports. The one new report is added below. The two oldest planted reports
    // must be gone.
    std::vector<std::wstring> expected(earlier.begin() + 2, earlier.end());
    const std::vector<std::wstring> now = reports();
    ASSERT_EQ(now.size(), 5u);
    // The new report is the only name that was not planted. reports() counts only this program's
    // dumps, so the other program's dump does not take one of the five places.
    for (const std::wstring& name : now)
        if (std::find(earlier.begin(), earlier.end(), name) == earlier.end()) expected.push_back(name);
    EXPECT_THAT(left, ::testing::UnorderedElementsAreArray(expected));
}
