// Holds a Wine prefix's desktop open for a whole test run.
//
// Wine starts the desktop's own process (explorer.exe /desktop) for the
// first program that needs a window, handing it that program's standard
// error, and ends it a moment after the last such program has gone. Under
// CTest that standard error is the test's output pipe: while the desktop
// lives the pipe stays open and CTest waits for its end until the test
// times out, although the test program has long finished. Started first,
// with no pipe of anyone's, this program makes the desktop itself and keeps
// it until the prefix's Wine server is ended.
//
// Usage: talonix-desktop-keeper.exe READY-FILE (written once the desktop is there)
#include <windows.h>

#include <shellapi.h>

#include "shared/Win32Kit.h"

namespace {

LRESULT CALLBACK keeperProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2) return 2;

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = keeperProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"TalonixDesktopKeeper";
    if (!RegisterClassW(&windowClass)) return 1;
    // Never shown: a window of the desktop is all it takes to be one of its users.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                  nullptr, instance, nullptr);
    if (!window) return 1;

    if (!kit::UniqueHandle(
            CreateFileW(arguments[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)))
        return 1;

    // Answers what is sent to every window (a broadcast waits for each).
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
