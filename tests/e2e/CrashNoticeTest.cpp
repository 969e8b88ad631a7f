// The start after a crash: where the report is, said once in the log and in
// a box, and by a start with Windows only when the user opens the window.

#include <gmock/gmock.h>
#include <shlobj.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "CompanionProcess.h"
#include "WindowDriver.h"

using ::testing::HasSubstr;

namespace {

const wchar_t* const kBoxTitle = L"Talonix Vivezevad crash report";
constexpr char kNoticeLine[] = "Crash : the last run ended in a crash; its report is ";

std::wstring crashFolder() {
    wchar_t appData[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, appData))) return L"";
    return std::wstring(appData) + L"\\Talonix Vivezevad\\Crashes";
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class CrashNotice : public ::testing::Test {
protected:
    // Other tests start the companion too: none may find a report left here.
    void SetUp() override { std::filesystem::remove_all(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // A report as a crash leaves it; only its name counts for the notice.
    std::wstring leaveReport(const std::wstring& name) const {
        std::filesystem::create_directories(folder);
        const std::wstring path = folder + L"\\" + name;
        writeFileBytes(path, "MDMP");
        return path;
    }

    const std::wstring folder = crashFolder();
    CompanionProcess companion;
    WindowDriver ui{companion};
};

}  // namespace

TEST_F(CrashNotice, TheStartAfterACrashSaysWhereTheReportIsOnce) {
    leaveReport(L"Talonix Vivezevad 2026-01-02 03-04-05 v1.0.0 #70.dmp");
    const std::wstring newest = leaveReport(L"Talonix Vivezevad 2026-02-02 03-04-05 v1.0.0 #71.dmp");
    leaveReport(L"talonix-native-client 2026-03-02 03-04-05 v1.0.0 #72.dmp");  // a tool's: not the companion's crash

    ASSERT_TRUE(companion.start());
    const std::wstring box = ui.answerMessageBox(kBoxTitle, IDOK, 15000);
    EXPECT_THAT(box, HasSubstr(newest));
    EXPECT_THAT(box, HasSubstr(L"bug report"));
    EXPECT_THAT(companion.log(), HasSubstr(kNoticeLine + narrow(newest) + " (attaching it to a bug report helps)\n"));
    EXPECT_EQ(companion.close(), 0);

    ASSERT_TRUE(companion.start());
    EXPECT_EQ(ui.answerMessageBox(kBoxTitle, IDOK, 2000), L"") << "told once";
    EXPECT_EQ(countOf(companion.log(), kNoticeLine), 1u) << "the log holds both runs, the line only the first";
    EXPECT_EQ(companion.close(), 0);
}

// Started by Windows at log-on: the log says it at once, the box waits
// until the user brings the window up.
TEST_F(CrashNotice, AMinimisedStartShowsTheBoxWhenTheWindowIsOpened) {
    const std::wstring report = leaveReport(L"Talonix Vivezevad 2026-02-02 03-04-05 v1.0.0 #71.dmp");
    companion.setArguments(L"--minimised");
    ASSERT_TRUE(companion.start());
    EXPECT_TRUE(companion.waitForLog(kNoticeLine + narrow(report)));
    EXPECT_EQ(ui.answerMessageBox(kBoxTitle, IDOK, 2000), L"") << "no box in front of a log-on";

    ShowWindowAsync(companion.window(), SW_RESTORE);
    EXPECT_THAT(ui.answerMessageBox(kBoxTitle, IDOK, 15000), HasSubstr(report));
    EXPECT_EQ(companion.close(), 0);
}
