// The companion's main window.
#pragma once

#include <windows.h>

#include "../settings/Preset.h"

extern wchar_t titleText[100];        // string 103
extern wchar_t windowClassName[100];  // string 109
extern PresetList presets;            // "Profils.txt", loaded at start-up

// Creates and shows the main window; false when it cannot be created.
bool CreateMainWindow(HINSTANCE instance, int showCommand);
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
