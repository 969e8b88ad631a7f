// The program's icon in the notification area, with its menu (Show, Start
// with the VR runtime, Start with Windows, Save a diagnostics report, Exit),
// and the window's ways of hiding and coming back: a double click, the menu,
// a second start of the program. Main thread only.
#pragma once

#include <windows.h>

// The icon's notifications.
constexpr UINT kTrayMessage = WM_APP + 6;

// The menu's commands, sent to the main window as WM_COMMAND.
enum TrayCommand : int {
    kTrayShow = 40001,
    kTrayStartWithVrRuntime = 40002,
    kTrayStartWithWindows = 40003,
    kTraySaveReport = 40005,
    kTrayExit = 40004,
};

// The message a second start of the program posts to the running window
// (registered, so that any process can name it).
UINT showRunningWindowMessage();

// Adds the icon (the program's own, its title as the tip) for `window`.
void addTrayIcon(HWND window, HICON icon);
void removeTrayIcon();

// Handles the icon's notifications and Explorer's restart
// ("TaskbarCreated": the icon is added again); false for other messages.
bool handleTrayMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the window from the tray, the taskbar or a minimised state, in front.
void showMainWindow(HWND window);
