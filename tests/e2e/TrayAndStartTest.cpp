// The program's place on the desktop, end to end: its notification-area
// icon and menu, "Minimise to the tray", "Start with Windows" and its
// Task Manager switch, starts minimised and second starts.

#include <gmock/gmock.h>
#include <windows.h>

#include <string>

#include "CompanionProcess.h"
#include "WindowDriver.h"

using ::testing::HasSubstr;

namespace {

// Ids of the main window's two switches, which the tests pass to WindowDriver to click them or
// find them on screen.
constexpr int kStartWithWindows = 1750, kMinimiseToTray = 1751;
// The tray icon's callback message: posting it with a mouse message in lParam imitates a click on
// the icon.
constexpr UINT kTrayMessage = WM_APP + 6;
// Tray menu item ids, sent through WindowDriver's command just like the window's controls.
constexpr int kTrayShow = 40001, kTrayStartWithWindows = 40003, kTrayExit = 40004;
// The colours a switch is painted in: coral while it is off, green while it is on.
constexpr COLORREF kGreen = RGB(6, 184, 89), kCoral = RGB(255, 127, 80);
const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t* const kValueName = L"Talonix Vivezevad";

std::wstring runValue() {
    wchar_t text[1024] = L"";
    // RegGetValueW takes the size in bytes, so this is 2048 for the 1024 wide characters.
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

class TrayAndStart : public ::testing::Test {
protected:
    // Runs after every test, even one stopped by a failed ASSERT, so no Run or StartupApproved
    // entry outlives the test in the user's own registry.
    void TearDown() override {
        companion.close();
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kValueName);
    }
    bool shown() const { return IsWindowVisible(companion.window()) != FALSE; }
    // Posts the system command rather than calling ShowWindow, so the minimise goes through the
    // program's own handling, which is where "Minimise to the tray" hides the window.
    void minimise() const { PostMessageW(companion.window(), WM_SYSCOMMAND, SC_MINIMIZE, 0); }
    // Invalidates the control first so it is repainted from the program's current state, then
    // polls the pixel colour for up to 3 s.
    bool switchShows(int id, COLORREF colour) const {
        InvalidateRect(WindowDriver(companion).control(id), nullptr, TRUE);
        return companion.waitFor([&] { return WindowDriver(companion).onScreen(id) == colour; }, 3000);
    }

    CompanionProcess companion;
};

}  // namespace

TEST_F(TrayAndStart, TheIconIsInTheNotificationAreaAndComesBackWhenTheTaskbarRestarts) {
    ASSERT_TRUE(companion.start());
    // Logged only when the notification area took it.
    ASSERT_TRUE(companion.waitForLog("Tray : icon added\n"));
    // Explorer broadcasts this registered message when the taskbar is created again; posting it
    // makes the program re-add its icon.
    PostMessageW(companion.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(companion.waitForLog("Tray : icon added again (the taskbar was restarted)\n"));
    EXPECT_EQ(companion.close(), 0);
}

// Minimised with "Minimise to the tray", the window leaves the taskbar; the
// icon, its menu and a second start each bring it back; a start by the VR
// runtime does not; "Exit" ends the program as closing the window does.
TEST_F(TrayAndStart, MinimisedToTheTrayTheWindowComesBackEveryWayButAStartByTheRuntime) {
    ASSERT_TRUE(companion.start());
    WindowDriver ui(companion);
    ASSERT_TRUE(ui.commandAndWait(kMinimiseToTray));
    // After the click, Settings.txt holds exactly this one line.
    EXPECT_EQ(companion.readProgramFile(L"Settings.txt"), "minimise_to_tray = 1\r\n");

    minimise();
    ASSERT_TRUE(companion.waitFor([&] { return !shown(); }, 3000)) << "no taskbar button";
    PostMessageW(companion.window(), kTrayMessage, 1, WM_LBUTTONDBLCLK);
    ASSERT_TRUE(companion.waitFor([&] { return shown() && !IsIconic(companion.window()); }, 3000));

    minimise();
    ASSERT_TRUE(companion.waitFor([&] { return !shown(); }, 3000));
    // The runtime's start ends with exit code 0 and leaves the hidden window hidden.
    EXPECT_EQ(companion.runAnother(L"--vr-runtime"), 0);
    Sleep(300);
    EXPECT_FALSE(shown()) << "nothing pops up in front of a user in a headset";
    EXPECT_EQ(companion.runAnother(), 0);
    ASSERT_TRUE(companion.waitFor([&] { return shown(); }, 3000)) << "a second start shows the hidden window";

    minimise();
    ASSERT_TRUE(companion.waitFor([&] { return !shown(); }, 3000));
    ui.command(kTrayShow);
    ASSERT_TRUE(companion.waitFor([&] { return shown(); }, 3000));

    ui.command(kTrayExit);
    long exitCode = -1;
    // "Exit" from the tray menu ends the process within 15 s; the "last" preset is saved as it is
    // on a normal close.
    ASSERT_TRUE(companion.waitForExit(15000, exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_THAT(companion.readProgramFile(L"Profils.txt"), HasSubstr("last "));
}

TEST_F(TrayAndStart, StartWithWindowsWritesTheRunEntryAndShowsTaskManagersOwnSwitch) {
    ASSERT_TRUE(companion.start());
    WindowDriver ui(companion);
    EXPECT_TRUE(switchShows(kStartWithWindows, kCoral));
    ASSERT_TRUE(ui.commandAndWait(kStartWithWindows));
    const std::wstring exe = companion.programFolder() + L"Talonix Vivezevad.exe";
    // The path is quoted because it contains a space, and --minimised makes a start by Windows
    // come up minimised.
    EXPECT_EQ(runValue(), L"\"" + exe + L"\" --minimised");
    EXPECT_TRUE(switchShows(kStartWithWindows, kGreen));

    // A 12-byte StartupApproved value written by the test in Task Manager's place, marking the
    // entry as disabled.
    BYTE disabled[12] = {0x03};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kValueName, REG_BINARY, disabled, sizeof disabled),
              ERROR_SUCCESS);
    EXPECT_TRUE(switchShows(kStartWithWindows, kCoral)) << "turned off in Task Manager: the switch never lies";

    // With the entry disabled, the tray item turns it back on instead of off.
    ui.command(kTrayStartWithWindows);  // the tray menu's item
    ASSERT_TRUE(companion.waitForLog("Start with Windows : on (the entry Task Manager had turned off is on again)\n"));
    EXPECT_TRUE(switchShows(kStartWithWindows, kGreen));
    ASSERT_TRUE(ui.commandAndWait(kStartWithWindows));
    // Clicking the switch while it is on deletes the Run value.
    EXPECT_EQ(runValue(), L"<none>");
    EXPECT_TRUE(switchShows(kStartWithWindows, kCoral));
    EXPECT_EQ(companion.close(), 0);

    // Started by Windows: minimised, and in the tray only when the user keeps it there.
    companion.setArguments(L"--minimised");
    // "Minimise to the tray" is off here, so a minimised start leaves the window iconic but still
    // visible.
    ASSERT_TRUE(companion.start());
    EXPECT_TRUE(IsIconic(companion.window()));
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(TrayAndStart, StartedMinimisedIntoTheTrayWithAHandEditedSettingsFile) {
    // The unknown key is kept in its place when the program later rewrites its own line.
    companion.writeProgramFile(L"Settings.txt", "minimise_to_tray = 1\r\nfrobnicate = 3\r\n");
    companion.setArguments(L"--minimised");
    ASSERT_TRUE(companion.launch());
    ASSERT_TRUE(companion.waitUntilServing());
    // Started minimised with the tray option on, the window never shows.
    EXPECT_FALSE(shown());
    EXPECT_TRUE(companion.waitForLog(
        "Settings : Settings.txt line 2: \"frobnicate = 3\" is no setting of this version, kept as it is\n"));
    EXPECT_TRUE(companion.waitForLog("Tray : icon added\n"));

    WindowDriver(companion).command(kMinimiseToTray);
    ASSERT_TRUE(companion.waitForLog("Settings : minimise to the tray off\n"));
    EXPECT_EQ(companion.readProgramFile(L"Settings.txt"), "minimise_to_tray = 0\r\nfrobnicate = 3\r\n");
    EXPECT_EQ(companion.close(), 0);
}
