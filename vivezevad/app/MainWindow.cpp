#include "MainWindow.h"

#include "../common/Log.h"
#include "../settings/Presets.h"
#include "Vivezevad.h"
#include "resource.h"

wchar_t titleText[100];
wchar_t windowClassName[100];
PresetList presets;

namespace {
constexpr int kDesignWidth = 1160;
constexpr int kDesignHeight = 774;
}  // namespace

bool CreateMainWindow(HINSTANCE instance, int showCommand) {
    HWND window = CreateWindowExW(0, windowClassName, titleText, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, kDesignWidth,
                                  kDesignHeight, nullptr, nullptr, instance, nullptr);
    if (!window) {
        logLine("Window : RegisterClassExW error: %d\r\n", static_cast<int>(GetLastError()));
        return false;
    }
    // "last" (or else the first listed preset), then the "All" channel targeted.
    applyStartupPreset(presets);
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return true;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == 1 && LOWORD(wParam) == IDM_ABOUT) return 0;  // accelerator: ignored
            break;
        case WM_ENDSESSION:
            // Windows ends the process without WM_DESTROY after this: keep
            // the state and stop the devices now.
            if (wParam) {
                storeLastPreset();
                shutdownServices();
                flushLog();
            }
            return 0;
        case WM_DESTROY:
            storeLastPreset();
            exitVivezevad(0);
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
