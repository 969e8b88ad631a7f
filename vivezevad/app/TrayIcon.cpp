/*
 * Keeps one notification-area icon for the main window in file state: the icon, its window and
 * whether it is shown. Every Shell_NotifyIconW request is built by iconData, so adding, deleting
 * and re-adding all use the same window and id. handleTrayMessage is the window procedure's hook.
 * It re-adds the icon when Explorer announces a new taskbar, and brings the window forward on a
 * second start's message or a double click. It also opens the context menu, whose choices come
 * back to the window as WM_COMMAND.
 */
#include "TrayIcon.h"

#include <shellapi.h>

#include "../common/Log.h"
#include "../common/StartWithWindows.h"
#include "../common/SystemText.h"
#include "../steamvr/SteamVRInterface.h"

namespace {

constexpr UINT kIconId = 1;

HICON trayIcon = nullptr;
HWND iconWindow = nullptr;
bool iconShown = false;

UINT taskbarCreatedMessage() {
    // Registered once, on first use; every process that registers the same name gets the same
    // value, which is how Explorer's broadcast is recognised.
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

NOTIFYICONDATAW iconData(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = trayIcon;
    lstrcpynW(data.szTip, L"Talonix Vivezevad", ARRAYSIZE(data.szTip));
    return data;
}

bool putIcon(HWND window) {
    NOTIFYICONDATAW data = iconData(window);
    // iconShown records success, so removeTrayIcon deletes only an icon that was really added.
    iconShown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    return iconShown;
}

void showMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    // Both checks are read each time the menu opens, so the marks show the current state and not
    // the state at start-up.
    const bool startsWithWindows = start_with_windows::state(programPath()) == start_with_windows::State::On;
    AppendMenuW(menu, MF_STRING, kTrayShow, L"Show");
    // The runtime's flag as last read; greyed while it is not known.
    const SteamVRInterface::AutoLaunch withRuntime = steamVRInterface().autoLaunch();
    AppendMenuW(menu,
                MF_STRING | (withRuntime == SteamVRInterface::AutoLaunch::On ? MF_CHECKED : MF_UNCHECKED) |
                    (withRuntime == SteamVRInterface::AutoLaunch::Unknown ? MF_GRAYED : MF_ENABLED),
                kTrayStartWithVrRuntime, L"Start with the VR runtime");
    AppendMenuW(menu, MF_STRING | (startsWithWindows ? MF_CHECKED : MF_UNCHECKED), kTrayStartWithWindows,
                L"Start with Windows");
    AppendMenuW(menu, MF_STRING, kTraySaveReport, L"Save a diagnostics report\x2026");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kTrayExit, L"Exit");
    SetMenuDefaultItem(menu, kTrayShow, FALSE);
    POINT at{};
    GetCursorPos(&at);
    // The window in front, or the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    // Without TPM_RETURNCMD the chosen item is sent to the window as WM_COMMAND with its
    // TrayCommand id, and nothing is returned here.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
    // The posted WM_NULL is the usual Win32 idiom that lets the next tray menu open and close
    // properly after this one.
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

}  // namespace

UINT showRunningWindowMessage() {
    static const UINT message = RegisterWindowMessageW(L"TalonixVivezevad.ShowWindow");
    return message;
}

void addTrayIcon(HWND window, HICON icon) {
    // Kept so that removeTrayIcon can build the matching delete request without being given the
    // window.
    trayIcon = icon;
    iconWindow = window;
    if (putIcon(window))
        logLine("Tray : icon added\n");
    else
        logLine("Tray : the notification area refused the icon (error %lu)\n", GetLastError());
}

void removeTrayIcon() {
    if (!iconShown) return;
    // Without this the icon stays in the notification area until the mouse passes over it.
    NOTIFYICONDATAW data = iconData(iconWindow);
    Shell_NotifyIconW(NIM_DELETE, &data);
    iconShown = false;
}

bool handleTrayMessage(HWND window, UINT message, WPARAM, LPARAM lParam) {
    if (message == taskbarCreatedMessage()) {
        // Explorer restarted: its notification area starts empty (or, sent
        // to every window by another program, still holds ours: replaced).
        NOTIFYICONDATAW old = iconData(window);
        Shell_NotifyIconW(NIM_DELETE, &old);
        if (putIcon(window))
            logLine("Tray : icon added again (the taskbar was restarted)\n");
        else
            logLine("Tray : the restarted taskbar refused the icon (error %lu)\n", GetLastError());
        return true;
    }
    // Posted by a second start of the program, which then leaves the already running window to
    // show itself.
    if (message == showRunningWindowMessage()) {
        showMainWindow(window);
        return true;
    }
    if (message != kTrayMessage) return false;
    // The low word of lParam names the mouse or keyboard event on the icon.
    switch (LOWORD(lParam)) {
        case WM_LBUTTONDBLCLK:
            showMainWindow(window);
            break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
            showMenu(window);
            break;
        default:
            break;
    }
    // Every kTrayMessage counts as handled, even for events that are ignored.
    return true;
}

void showMainWindow(HWND window) {
    if (!IsWindowVisible(window)) ShowWindow(window, SW_SHOW);
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}
