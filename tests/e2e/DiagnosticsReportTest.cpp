// "Save a diagnostics report" as a user makes one: the button on the
// "KNUCKLES FIX" page, the save dialog filled in and confirmed, the line by
// the button, and the zip read by Python's zipfile. The VR runtime's files
// come from a folder of the test's own, with a 1 GiB (sparse) server log.

#include <gmock/gmock.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CompanionProcess.h"
#include "Files.h"
#include "PresetText.h"
#include "WindowDriver.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

constexpr int kAdvancedSwitch = 1452;
constexpr int kKnucklesFixTab = 1453;
constexpr int kSaveReport = 1747;
constexpr int kReportStatus = 1748;
constexpr int kTraySaveReport = 40005;
constexpr uint64_t kServerLogBytes = 1ull << 30;
constexpr uint64_t kTail = 256u << 10;
constexpr char kTailEnd[] = "the server's last line\n";
constexpr char kBeforeTail[] = "a line just before the tail";
const std::wstring kDumpName = L"Talonix Vivezevad 2026-12-01 10-00-00 v1.2.0 #4242.dmp";

std::wstring localAppData() {
    wchar_t folder[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder);
    return folder;
}

std::string readAll(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file of `size` bytes whose blocks are all holes but the last ones: the
// end is written after a seek, as a long-running server's log would end.
void writeSparse(const std::wstring& path, uint64_t size, uint64_t markerAt, const std::string& marker,
                 const std::string& end) {
    const kit::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    for (auto [at, bytes] : {std::pair{markerAt, marker}, std::pair{size - end.size(), end}}) {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(at);
        SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN);
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

// Z: is the Unix root in every Wine prefix.
std::string unixPath(const std::wstring& zPath) {
    std::string out;
    for (size_t i = 2; i < zPath.size(); ++i) out += zPath[i] == L'\\' ? '/' : static_cast<char>(zPath[i]);
    return out;
}

class DiagnosticsReport : public ::testing::Test {
protected:
    void SetUp() override {
        root = hostScratchFolder(L"talonix-report-test");
        removeTree(root);
        std::filesystem::create_directories(root + L"\\runtime config");
        std::filesystem::create_directories(root + L"\\runtime logs");
        writeFileBytes(root + L"\\runtime config\\steamvr.vrsettings",
                       R"({ "steamvr" : { "enableHomeApp" : false }, )"
                       R"("driver_talonix_hook" : { "blocked_by_safe_mode" : true, "enable" : true } })");
        writeSparse(root + L"\\runtime logs\\vrserver.txt", kServerLogBytes, kServerLogBytes - kTail - 100, kBeforeTail,
                    kTailEnd);

        std::filesystem::create_directories(localAppData() + L"\\openvr");
        registry = localAppData() + L"\\openvr\\openvrpaths.vrpath";
        hadRegistry = MoveFileExW(registry.c_str(), (registry + L".talonix-test").c_str(), MOVEFILE_REPLACE_EXISTING);
        writeFileBytes(registry, "{ \"config\" : [ \"" + jsonPath(root + L"\\runtime config") + "\" ], \"log\" : [ \"" +
                                     jsonPath(root + L"\\runtime logs") + "\" ], \"runtime\" : [ \"" +
                                     jsonPath(root + L"\\runtime") + "\" ] }");

        // The hook library's log folder, made for the test when there is none.
        madeHookLogFolder = CreateDirectoryW(L"c:\\log", nullptr) != FALSE;
        hookLog = L"c:\\log\\TalonixHook-120000-131226-" + std::to_wstring(GetCurrentProcessId()) + L".html";
        writeFileBytes(hookLog, std::string(kTail + 1000, 'h') + "</html>\n");

        SetEnvironmentVariableW(L"TALONIX_REPORT_NO_FOLDER", L"1");
    }

    void TearDown() override {
        companion.close();
        SetEnvironmentVariableW(L"TALONIX_REPORT_NO_FOLDER", nullptr);
        DeleteFileW(registry.c_str());
        if (hadRegistry) MoveFileExW((registry + L".talonix-test").c_str(), registry.c_str(), 0);
        DeleteFileW(hookLog.c_str());
        if (madeHookLogFolder) RemoveDirectoryW(L"c:\\log");
        if (!dump.empty()) DeleteFileW(dump.c_str());
        removeTree(root);
    }

    // Starts the companion and shows the "KNUCKLES FIX" page (advanced), where the button is.
    void startOnKnucklesFixPage() {
        ASSERT_TRUE(companion.start()) << companion.log();
        WindowDriver window(companion);
        window.commandAndWait(kAdvancedSwitch);
        window.commandAndWait(kKnucklesFixTab);
        ASSERT_TRUE(window.visible(kSaveReport));
        ASSERT_TRUE(window.visible(kReportStatus));
    }

    // Clicks the button, fills in the save dialog with `target` and confirms
    // it; returns the name the dialog proposed.
    std::wstring saveReportTo(const std::wstring& target) {
        const WindowDriver window(companion);
        window.command(kSaveReport);
        return window.answerSaveDialog(L"Save a diagnostics report", target);
    }

    std::wstring statusLine() const { return WindowDriver(companion).text(kReportStatus); }
    bool waitForStatus(const std::wstring& start, DWORD timeoutMs = 30000) const {
        return companion.waitFor([&] { return statusLine().rfind(start, 0) == 0; }, timeoutMs);
    }

    // Python's zipfile reads the zip; the item names, or why it could not.
    std::vector<std::string> unzip(const std::wstring& zip) {
        const std::wstring out = root + L"\\unzipped";
        std::filesystem::create_directories(out);
        std::wstring command = L"Z:\\usr\\bin\\python3 \"" + std::wstring(TALONIX_UNZIP_SCRIPT) + L"\" \"" +
                               std::filesystem::path(unixPath(zip)).wstring() + L"\" \"" +
                               std::filesystem::path(unixPath(out)).wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // Wine starts a Unix program when given one, and hands back no process
        // handle to wait on; the rest of `info` is then not to be trusted
        // either (a thread "handle" that is one of ours: closing it once
        // closed the companion's job, which ended the companion).
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return {"python could not start"};
        if (info.hProcess) {
            const kit::UniqueHandle process(info.hProcess), thread(info.hThread);
        }
        companion.waitFor([&] { return fileExists(out + L"\\result"); }, 30000);
        std::istringstream lines(readAll(out + L"\\result"));
        std::vector<std::string> names;
        for (std::string line; std::getline(lines, line);) names.push_back(line);
        return names;
    }
    std::string unzipped(const std::wstring& name) const { return readAll(root + L"\\unzipped\\files\\" + name); }

    std::wstring root, registry, hookLog, dump;
    bool hadRegistry = false, madeHookLogFolder = false;
    CompanionProcess companion;
};

}  // namespace

TEST_F(DiagnosticsReport, OneZipHoldsEveryItemWithTailsCutAtTheirBoundsAndSaysWhatCouldNotBeRead) {
    companion.writeProgramFile(L"Channels.txt", "Butt_unit | Bolt_unit | | | | \n");
    companion.writeProgramFile(L"Settings.txt", "minimise_to_tray = 0\n");
    companion.writeProgramFile(L"Games.txt", "a game = its preset\n");
    companion.writeProgramFile(L"Install.log", "installed\n");
    companion.writeProgramFile(L"Version.txt", "1.0.0\n");
    companion.writeProgramFile(L"Profils.txt", PresetText{"last"}.line());
    startOnKnucklesFixPage();
    if (HasFatalFailure()) return;
    // A crash report of an earlier run (left after the start: no notice box).
    wchar_t crashes[MAX_PATH] = L"";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, crashes)));
    std::filesystem::create_directories(std::wstring(crashes) + L"\\Talonix Vivezevad\\Crashes");
    dump = std::wstring(crashes) + L"\\Talonix Vivezevad\\Crashes\\" + kDumpName;
    writeFileBytes(dump, std::string("MDMP") + std::string(5000, 'd'));
    // A file another program holds without sharing: listed with its reason, the rest still goes in.
    kit::UniqueHandle held(CreateFileW((companion.programFolder() + L"Install.log").c_str(), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);

    const std::wstring zip = root + L"\\my report.zip";
    const std::wstring proposed = saveReportTo(zip);
    const LONGLONG confirmed = counterNow();
    EXPECT_THAT(proposed, StartsWith(L"Talonix Vivezevad report "));
    ASSERT_TRUE(waitForStatus(L"Diagnostics report saved")) << utf8(statusLine()) << companion.log();
    std::printf("report written %.0f ms after the dialog was confirmed\n", counterMs(counterNow() - confirmed));
    held.reset();
    EXPECT_EQ(statusLine(), L"Diagnostics report saved (1 item(s) could not be read, see Summary.txt): " + zip);
    EXPECT_TRUE(IsWindowEnabled(WindowDriver(companion).control(kSaveReport)));
    EXPECT_FALSE(fileExists(zip + L".partial"));

    const std::vector<std::string> names = unzip(zip);
    ASSERT_FALSE(names.empty());
    ASSERT_EQ(names[0], "ok") << names[0];
    const std::string hookLogName = "VR driver logs/" + utf8(hookLog.substr(7));
    for (const std::string& item : std::vector<std::string>{
             "Logs/Vivezevad.log", "Profils.txt", "Channels.txt", "Settings.txt", "Games.txt", "Version.txt",
             "Crashes/list.txt", "Crashes/" + utf8(kDumpName), "VR runtime/openvrpaths.vrpath",
             "VR runtime/driver_talonix_hook.txt", "VR runtime/vrserver.txt", hookLogName, "Summary.txt"})
        EXPECT_THAT(names, testing::Contains(item));
    EXPECT_THAT(names, Not(testing::Contains("Install.log")));

    EXPECT_EQ(unzipped(L"Games.txt"), "a game = its preset\n");
    EXPECT_THAT(unzipped(L"Logs\\Vivezevad.log"), HasSubstr("Report : saving a diagnostics report to "));
    EXPECT_THAT(unzipped(L"Crashes\\list.txt"), HasSubstr(utf8(kDumpName) + "  (5004 bytes)"));
    EXPECT_EQ(unzipped(L"Crashes\\" + kDumpName), std::string("MDMP") + std::string(5000, 'd'));
    EXPECT_THAT(unzipped(L"VR runtime\\driver_talonix_hook.txt"), HasSubstr("\"blocked_by_safe_mode\": true"));
    EXPECT_THAT(unzipped(L"VR runtime\\driver_talonix_hook.txt"), Not(HasSubstr("enableHomeApp")));
    const std::string serverTail = unzipped(L"VR runtime\\vrserver.txt");
    EXPECT_EQ(serverTail.size(), kTail);
    EXPECT_THAT(serverTail, testing::EndsWith(kTailEnd));
    EXPECT_THAT(serverTail, Not(HasSubstr(kBeforeTail)));
    const std::string hookTail = unzipped(L"VR driver logs\\" + hookLog.substr(7));
    EXPECT_EQ(hookTail.size(), kTail);
    EXPECT_THAT(hookTail, testing::EndsWith("</html>\n"));

    const std::string summary = unzipped(L"Summary.txt");
    for (const std::string& part :
         {std::string("Program version: "), std::string("Windows: "),
          std::string("  Rifle Butt: Butt unit, battery 90 %, connected\n"),
          std::string("Devices offered for binding: Spare unit"), std::string("Channels listening to VR: none\n"),
          std::string("Native games: ready, 0 connected\n"), std::string("VR driver: turned off by the VR runtime."),
          std::string("VEXA_SI_DATA_W: none"), std::string("  Install.log: FAILED: error 32"),
          std::string("  VR runtime\\vrserver.txt: the last 262144 of 1073741824 bytes\n"),
          std::string("  Logs\\Vivezevad.4.log: ")})
        EXPECT_THAT(summary, HasSubstr(part)) << summary;

    // The last line comes from the window's thread once the report is done.
    EXPECT_EQ(WaitForSingleObject(companion.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the companion ended";
    EXPECT_TRUE(companion.waitForLog("Report : not opening its folder (TALONIX_REPORT_NO_FOLDER)\n"))
        << companion.log();
    const std::string log = companion.log();
    EXPECT_THAT(log, HasSubstr("Report : Install.log could not be read: error 32"));
    EXPECT_THAT(log, HasSubstr("Report : saved " + utf8(zip) + " ("));
}

// The zip cannot be written (its temporary name beside the chosen one is
// taken by a folder): the line says why, nothing takes the chosen name, and
// the button works again.
TEST_F(DiagnosticsReport, AZipThatCannotBeWrittenLeavesNoHalfZipAndSaysWhy) {
    startOnKnucklesFixPage();
    if (HasFatalFailure()) return;
    const std::wstring zip = root + L"\\report.zip";
    ASSERT_TRUE(CreateDirectoryW((zip + L".partial").c_str(), nullptr));
    saveReportTo(zip);
    ASSERT_TRUE(waitForStatus(L"Diagnostics report failed: ")) << utf8(statusLine()) << companion.log();
    EXPECT_THAT(utf8(statusLine()), HasSubstr("Cannot create the archive: "));
    EXPECT_THAT(utf8(statusLine()), HasSubstr("(0x80070005)"));  // access denied
    EXPECT_FALSE(fileExists(zip));
    EXPECT_TRUE(IsWindowEnabled(WindowDriver(companion).control(kSaveReport)));
    EXPECT_TRUE(companion.waitForLog("Report : failed, nothing saved to " + utf8(zip) + ": ")) << companion.log();

    // The tray menu's item opens the same dialog; cancelling it writes nothing and says so.
    WindowDriver(companion).command(kTraySaveReport);
    HWND dialog = nullptr;
    companion.waitFor(
        [&] {
            dialog = findProcessWindow(GetProcessId(companion.process()),
                                       [](HWND w) { return IsWindowVisible(w) && classOf(w) == L"#32770"; });
            return dialog != nullptr;
        },
        10000);
    ASSERT_NE(dialog, nullptr);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_TRUE(companion.waitForLog("Report : cancelled\n"));
}
