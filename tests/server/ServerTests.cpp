// The hook library inside the VR server emulation: the host program loads
// it like a driver, with the fake tracking driver and receiver.

#include "Files.h"
#include "ProgramRun.h"
#include "shared/SharedMemory.h"

#include <gmock/gmock.h>
#include <shlobj.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Splits captured output into lines and drops a trailing '\r' from each, so the host's CRLF output
// compares equal to the plain strings the tests pass to Contains(...). For example, "a\r\nb\r\n"
// gives {"a", "b"}. std::getline produces no empty element after the final newline.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Collects the bare file names (with no folder part) that match a wildcard pattern such as
// "c:\log\dump*.bin", leaving out directories. A pattern that matches nothing, or a folder that
// does not exist, gives an empty vector. The order is whatever FindNextFileW returns; logFile
// takes the last entry from this list.
std::vector<std::wstring> filesIn(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

// Reads the whole file in binary mode, 4096 bytes per fread, so no newline translation takes
// place. A file that cannot be opened reads as an empty string, which makes the HasSubstr checks
// fail cleanly instead of crashing the test.
std::string readText(const std::wstring& path) {
    std::string content;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return content;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) content.append(chunk, got);
    std::fclose(file);
    return content;
}

// Opens in "wb" mode so any existing file is replaced and "\n" stays one byte. If the file cannot
// be opened, the function returns without doing anything.
void writeText(const std::wstring& path, const std::string& text) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// The fixed folder the hook library logs into. Tests create and delete it only when it did not
// exist before the test started.
const std::wstring kLogFolder = L"c:\\log";

// One run of the host in a fresh root folder, with the path registry
// naming the root's external driver folder, and "c:\log" present or not.
class ServerHost : public ::testing::Test {
protected:
    // The root folder is named after the test process id, so separate test processes never share a
    // root. Any folder left over under that name is removed first.
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = L"";
        GetTempPathW(MAX_PATH + 1, temp);
        root = std::wstring(temp) + L"talonix-server-" + std::to_wstring(GetCurrentProcessId());
        removeTree(root);
        CreateDirectoryW(root.c_str(), nullptr);

        wchar_t appData[MAX_PATH] = L"";
        // CSIDL_FLAG_CREATE makes the local app data folder if it is missing. If the path cannot
        // be obtained, SetUp stops here before anything else is moved.
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData)));
        CreateDirectoryW((std::wstring(appData) + L"\\openvr").c_str(), nullptr);
        registry = std::wstring(appData) + L"\\openvr\\openvrpaths.vrpath";
        // The user's own path registry is moved aside under a ".talonix-test" name so the test can
        // write its own. MoveFileExW returns false when there is no file to move, so hadRegistry
        // is true only when there is something to put back.
        hadRegistry = MoveFileExW(registry.c_str(), (registry + L".talonix-test").c_str(), MOVEFILE_REPLACE_EXISTING);
        // Every test starts with only the external driver folder listed. Tests that need more
        // entries rewrite the file before running the host.
        writeRegistry("");

        // This is recorded before any test can create the folder, so TearDown and the skips only
        // ever act on a folder that this test made.
        logFolderExisted = GetFileAttributesW(kLogFolder.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    // The test registry is deleted before the original is moved back, because a MoveFileExW call
    // with flags 0 fails if the target file still exists.
    void TearDown() override {
        DeleteFileW(registry.c_str());
        if (hadRegistry) MoveFileExW((registry + L".talonix-test").c_str(), registry.c_str(), 0);
        // The log folder is removed only when withLogFolder created it during this test.
        if (createdLogFolder) removeTree(kLogFolder);
        removeTree(root);
    }

    // A JSON string of a path under the root.
    std::string jsonPath(const std::wstring& under) const {
        // Each backslash is doubled so the path is valid inside a JSON string. For example, C:\t\x
        // is written as C:\\t\\x. Each wide character is cast to a single char.
        std::string out;
        for (wchar_t c : root + under) {
            if (c == L'\\')
                out += "\\\\";
            else
                out += char(c);
        }
        return out;
    }

    // The path registry: the root's external driver folder, and `more`
    // entries (each with its leading comma).
    void writeRegistry(const std::string& more) {
        // The result is one JSON object whose external_drivers array names root\external\foo.
        // `more` is placed after that array and before the closing brace.
        writeText(registry, "{ \"jsonid\" : \"vrpathreg\", \"version\" : 1, \"external_drivers\" : [ \"" +
                                jsonPath(L"\\external\\foo") + "\" ]" + more + " }\n");
    }

    // The test is skipped rather than writing into a c:\log that existed before it started.
    // createdLogFolder is set only after CreateDirectoryW succeeds, so TearDown never deletes a
    // folder it did not make.
    void withLogFolder() {
        if (logFolderExisted) GTEST_SKIP() << "c:\\log belongs to somebody else";
        ASSERT_TRUE(CreateDirectoryW(kLogFolder.c_str(), nullptr));
        createdLogFolder = true;
    }

    // Runs talonix-server-host.exe from the test binary's own folder, always with --root pointing
    // at this test's root. A mismatched exit code is reported together with the whole output. The
    // raw text is kept in `output` so later checks can print it on failure.
    std::vector<std::string> host(const std::wstring& arguments, long expectedExit = 0) {
        ProgramRun run =
            runProgram(thisProgramFolder() + L"talonix-server-host.exe", L"--root \"" + root + L"\" " + arguments);
        EXPECT_EQ(run.exitCode, expectedExit) << run.output;
        output = run.output;
        return lines(run.output);
    }

    // Returns the text of the last file that filesIn lists for the pattern. If no file matches, it
    // returns an empty string.
    std::string logFile(const std::wstring& pattern) {
        auto names = filesIn(kLogFolder + L"\\" + pattern);
        return names.empty() ? std::string() : readText(kLogFolder + L"\\" + names.back());
    }

    // The per-process temporary folder that the host receives through --root. TearDown removes it.
    std::wstring root;
    std::wstring registry;
    // True only when SetUp moved a pre-existing user registry aside.
    bool hadRegistry = false;
    bool logFolderExisted = false;
    bool createdLogFolder = false;
    // The unsplit output of the latest host run, printed next to failing expectations.
    std::string output;
};

}  // namespace

TEST_F(ServerHost, PreloadsDriversHooksTheTrackingDriverAndPassesItsAnswersThrough) {
    withLogFolder();
    const auto out = host(L"factory");
    EXPECT_THAT(out, Contains(HasSubstr("hook loaded 1")));
    // Each expected string must equal one whole line of the host's output. The "-> null 105" line
    // is the reply to the unknown interface, which the hook passes through unchanged.
    for (const char* line :
         {"hook exports 0", "loaded lighthouse 1", "loaded other 1", "loaded foo 1", "loaded quiet 1", "loaded hook 1",
          "runtime load same module 1", "factory hooked 1", "other factory hooked 0",
          "factory IServerTrackedDeviceProvider_004 -> object 0", "factory IVRWatchdogProvider_001 -> object 0",
          "factory IVRNothing_001 -> null 105", "driver factory calls 3", "CreateFileA hooked 1", "ReadFile hooked 1",
          "GetOverlappedResult hooked 1", "CloseHandle hooked 1",
          // driver_foo.dll and driver_foo.old.dll both name driver "foo":
          // loaded early once, holding one reference
          "foo references 1"})
        EXPECT_THAT(out, Contains(line)) << output;

    const std::string startup = logFile(L"TalonixHook-*.html");
    EXPECT_THAT(startup, HasSubstr("DLL_PROCESS_ATTACH : "));
    EXPECT_THAT(startup, HasSubstr("DLL_THREAD_ATTACH : "));  // the settings thread
    EXPECT_THAT(startup, HasSubstr("dll found : "));
    EXPECT_THAT(startup, HasSubstr("HmdDriverFactory Dll hooked : "));
    EXPECT_THAT(startup, HasSubstr("PushMessage hModule ("));
    EXPECT_THAT(startup, Not(HasSubstr("HmdDriverFactory IServerTrackedDeviceProvider_004")));

    // Calls within one second share the per-driver file, which keeps every
    // one of them (a second's boundary may split them over two files).
    std::string driverLogs;
    // All lighthouse logs are joined together so that a query split across a second boundary is
    // still found.
    for (const std::wstring& name : filesIn(kLogFolder + L"\\driver_lighthouse-*.html"))
        driverLogs += readText(kLogFolder + L"\\" + name);
    // Each query must be found, and a second search starting one character after the first match
    // must find nothing. This shows each query was logged exactly once.
    for (const std::string call : {"IServerTrackedDeviceProvider_004", "IVRWatchdogProvider_001", "IVRNothing_001"}) {
        const size_t at = driverLogs.find("HmdDriverFactory " + call);
        EXPECT_NE(at, std::string::npos) << call;
        EXPECT_EQ(driverLogs.find("HmdDriverFactory " + call, at + 1), std::string::npos) << call;
    }
    // The newest file must hold the last query and the detach entry written when the host exits.
    const std::string driverLog = logFile(L"driver_lighthouse-*.html");
    EXPECT_THAT(driverLog, HasSubstr("HmdDriverFactory IVRNothing_001"));
    EXPECT_THAT(driverLog, HasSubstr("DLL_PROCESS_DETACH : "));  // at the host's exit
    // Matches the HTML table row numbered [1]: an elapsed time in ms with eight decimals, followed
    // by the message on a black background.
    EXPECT_THAT(driverLog,
                ContainsRegex("<tr><td>\\[1\\] </td><td><pre>\\( *\\d+\\.\\d\\d\\d\\d\\d\\d\\d\\d ms\\) </pre></td>"
                              "<td><pre style=\"color:White; background-color:Black;\"> HmdDriverFactory "
                              "IVRNothing_001"));
}

TEST_F(ServerHost, DriversTheRuntimesSettingsTurnOffAreNotLoadedEarly) {
    // Two turned off in the runtime's settings, one in its own defaults.
    CreateDirectoryW((root + L"\\config").c_str(), nullptr);
    // Adds a config folder entry to the registry so the host reads settings from root\config.
    writeRegistry(", \"config\" : [ \"" + jsonPath(L"\\config") + "\" ]");
    writeText(root + L"\\config\\steamvr.vrsettings",
              R"({ "driver_other" : { "enable" : false }, "driver_foo" : { "blocked_by_safe_mode" : true } })");
    const std::wstring quietDefaults = root + L"\\drivers\\quiet\\resources\\settings";
    // Parent folders are created first, because CreateDirectoryW makes only one level per call.
    for (const wchar_t* folder : {L"\\drivers", L"\\drivers\\quiet", L"\\drivers\\quiet\\resources"})
        CreateDirectoryW((root + folder).c_str(), nullptr);
    CreateDirectoryW(quietDefaults.c_str(), nullptr);
    writeText(quietDefaults + L"\\default.vrsettings", R"({ "driver_quiet" : { "enable" : false } })");

    // The disabled drivers are not preloaded, and foo holds no early reference. The lighthouse
    // driver and the hook still load and hook as usual.
    const auto out = host(L"factory");
    for (const char* line : {"loaded other 0", "loaded foo 0", "loaded quiet 0", "foo references 0",
                             // The rest as always.
                             "loaded lighthouse 1", "loaded hook 1", "factory hooked 1", "ReadFile hooked 1",
                             "factory IServerTrackedDeviceProvider_004 -> object 0"})
        EXPECT_THAT(out, Contains(line)) << output;
}

TEST_F(ServerHost, EarlyLoadedDriversLiveExactlyAsLongAsTheServerKeepsThem) {
    // In the "unload" scenario, early-loaded modules stay resident only while the server holds
    // them, except foo, which the host reports as still resident.
    const auto out = host(L"unload");
    for (const char* line :
         {"factory hooked 1", "factory answered 1", "lighthouse resident after the server's unload 0", "hooked again 1",
          "answered again 1", "other resident after the server's unload 0", "foo resident 1"})
        EXPECT_THAT(out, Contains(line)) << output;
}

TEST_F(ServerHost, ATrackingDriverThatCannotBeHookedLeavesTheServerRunningAndTheCompanionTold) {
    withLogFolder();
    // Nothing waits for a user: no message box, the start goes on.
    auto out = host(L"--unhookable status");
    EXPECT_THAT(out, Contains("loaded lighthouse 1")) << output;
    EXPECT_THAT(out, Contains("ReadFile hooked 0")) << output;
    EXPECT_THAT(out, Contains("status found 1 version 1 problems 2 hooked 0")) << output;
    EXPECT_THAT(logFile(L"TalonixHook-*.html"),
                HasSubstr("MH_CreateHook HmdDriverFactory failed: MH_ERROR_NOT_EXECUTABLE"));

    // A second run on the same root, without the flag, reports no problems and hooked 1. This
    // shows the earlier failure is not carried over.
    out = host(L"status");
    EXPECT_THAT(out, Contains("status found 1 version 1 problems 0 hooked 1")) << output;
}

TEST_F(ServerHost, ALibraryNamedAfterItsFolderFindsTheDriversFolder) {
    // --hook-name gives the hook library another file name. The drivers folder must still be found
    // and every driver loaded.
    const auto out = host(L"--hook-name example factory");
    for (const char* line : {"loaded lighthouse 1", "loaded other 1", "loaded hook 1", "factory hooked 1"})
        EXPECT_THAT(out, Contains(line)) << output;
}

TEST_F(ServerHost, WithoutTheTrackingDriverNothingIsHooked) {
    // With no lighthouse driver present, the other driver still loads, but none of the file API
    // hooks are installed.
    const auto out = host(L"--no-lighthouse factory");
    for (const char* line : {"loaded other 1", "other factory hooked 0", "CreateFileA hooked 0", "ReadFile hooked 0",
                             "CloseHandle hooked 0"})
        EXPECT_THAT(out, Contains(line)) << output;
}

TEST_F(ServerHost, ReceiverReadsAreClampedFrozenAndLeftAloneAsTheSettingsSay) {
    // Each line gives the three axis values after a read, as the "filter" scenario prints them.
    // Readings of ±2500 come back as ±2000 where clamping applies, and stay unchanged where the
    // filter is off or the device is not the receiver.
    const auto out = host(L"filter");
    for (const char* line : {
             "sync clamp 2000 -2000 100",
             "sync unflagged 2500 -2500 100",
             "overlapped clamp 2000 -100 -2000 | 2000 -100 -2000",
             "other report 2500 2500 2500",
             "sync frozen 2000 -2000 100",
             "overlapped frozen 2000 -100 -2000 | 2000 -100 -2000",
             "second frozen 0 0 0",
             "second clamp -2000 40 50",
             "sync frozen again 2000 -2000 100",
             "second frozen again -2000 40 50",
             "disabled 2500 -2500 100",
             "upper case 2500 -2500 100",
         })
        EXPECT_THAT(out, Contains(line)) << output;
}

TEST_F(ServerHost, ReadsAreEditedOnlyInTheLiveBufferOfTheReceiver) {
    // Each line is a result the "reads" scenario prints. The comments inside the list say which
    // case each one covers.
    const auto out = host(L"reads");
    for (const char* line : {
             // A cancelled read's buffer, freed and holding other data, is
             // never written when its OVERLAPPED completes an ioctl.
             "read pending 1",
             "read cancelled 1",
             "ioctl completed 1",
             "freed buffer 5000 5000 5000",
             // A read completing at once is filtered before ReadFile returns,
             // and once only.
             "read completed at once 1",
             "at once 2000 -2000 100",
             "after completion 2000 -2000 100",
             // A receiver handle closed through NtClose: its value, reused
             // for another file, is read unedited.
             "nt close 0",
             "same handle value 1",
             "other file 5000 5000 5000",
         })
        EXPECT_THAT(out, Contains(line)) << output;
}

TEST_F(ServerHost, AFreezeNeverOutlivesTheCompanionThatSetIt) {
    const auto out = host(L"orphan");
    // The regex is applied to each line separately. ^ and $ make it match one whole line that
    // carries the measured delay.
    EXPECT_THAT(out, Contains("live companion thawed reads 0")) << output;
    // Released within a few mirror periods (the figure is printed; a loaded
    // machine may stretch it, never to seconds).
    EXPECT_THAT(out, Contains(ContainsRegex("^thawed \\d+ ms after the companion ended$"))) << output;
    // The mirror shows what the library applies; the dead companion's
    // record stays as it left it.
    EXPECT_THAT(out, Contains("mirror freeze 0")) << output;
    EXPECT_THAT(out, Contains("record freeze 1")) << output;
}

TEST_F(ServerHost, WithoutALogFolderEverythingWorksAndNoFileAppears) {
    if (logFolderExisted) GTEST_SKIP() << "c:\\log exists";
    // The filter works even though logging has nowhere to write, and the hook must not create
    // c:\log itself.
    const auto out = host(L"filter");
    EXPECT_THAT(out, Contains("sync clamp 2000 -2000 100")) << output;
    EXPECT_EQ(GetFileAttributesW(kLogFolder.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ServerHost, FileTrafficOnManyThreadsWithTheLoggerOn) {
    withLogFolder();
    // Runs the "stress" scenario with the argument 1500, putting file traffic on many threads
    // while the logger is on.
    const auto out = host(L"stress 1500");
    EXPECT_THAT(out, Contains("hook loaded 1")) << output;
    EXPECT_THAT(out, Contains(ContainsRegex("^receiver reads \\d+, changed 0$"))) << output;
    EXPECT_THAT(out, Contains(ContainsRegex("^file operations \\d+$"))) << output;
    EXPECT_THAT(out, Not(Contains(HasSubstr("reads 0,")))) << output;
    EXPECT_THAT(out, Not(Contains("file operations 0"))) << output;
    const std::string startupLog = logFile(L"TalonixHook-*.html");
    EXPECT_THAT(startupLog, HasSubstr("CreateFile(\\\\?\\hid#vid_28de&pid_2102&mi_00#stress"));
    // One (empty) dump file per receiver handle opened.
    EXPECT_FALSE(filesIn(kLogFolder + L"\\dump*.bin").empty());
}

TEST_F(ServerHost, AServerThatUnloadsTheLibraryKeepsTheFilter) {
    // After the server frees the library, it is still loaded and reads are still clamped.
    const auto out = host(L"freelibrary");
    EXPECT_THAT(out, Contains("freed 1")) << output;
    EXPECT_THAT(out, Contains("still loaded 1")) << output;
    EXPECT_THAT(out, Contains("sync clamp 2000 -2000 100")) << output;
}

TEST_F(ServerHost, AtMostTwentyTrackingDriverModulesAreHookedEachThroughItsOwnSlot) {
    // The host creates 22 modules and 20 are hooked. Every module's factory call must still be
    // answered by its own driver.
    const auto out = host(L"slots 21");
    EXPECT_THAT(out, Contains("hooked 20 of 22")) << output;
    EXPECT_THAT(out, Contains("answered by their own driver 22")) << output;
}

TEST_F(ServerHost, TheTrackingDriverIsFoundBehindMoreThan256Modules) {
    // 270 filler modules are loaded before the tracking driver, so the driver must be found beyond
    // the first 256 modules.
    const auto out = host(L"--fillers 270 factory");
    EXPECT_THAT(out, Contains("factory hooked 1")) << output;
    EXPECT_THAT(out, Contains("ReadFile hooked 1")) << output;
}
