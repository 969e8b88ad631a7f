// What the main window keeps: its handle, size, page and switches. Main
// thread only.
#pragma once

#include <windows.h>

constexpr int kDesignWidth = 1160;
constexpr int kDesignHeight = 774;

struct WindowState {
    HWND window = nullptr;
    HINSTANCE instance = nullptr;
    int width = kDesignWidth;  // outer size, frame included, re-read on every paint
    int height = kDesignHeight;
    int page = 1;
    bool showAdvanced = false;
    bool autoResearch = true;
    bool rendererShown = false;
    HDC dc = nullptr;  // the window's DC, kept from the first paint
};

WindowState& windowState();
// The main window's control with this id.
inline HWND windowControl(int id) {
    return GetDlgItem(windowState().window, id);
}
