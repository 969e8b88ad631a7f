// The controls present on every page: the advanced switch and the program's
// own switches beside it (start with Windows, minimise to the tray), the
// tab bar, the banner, the two global switches, the targeted-channel
// selector and the preset bar (PresetBar.h).
#pragma once

#include <windows.h>

#include "ControlIds.h"

class MainWindow;

// Creates them on `window` (all pages) and fills the two selectors.
void buildCommonControls(HWND window, HINSTANCE instance);
// Draws one of them (WM_DRAWITEM); false when `item` is not one of them.
bool drawCommonControl(const MainWindow& window, const DRAWITEMSTRUCT& item);
// Command kIdStartWithWindowsSwitch or kIdMinimiseToTraySwitch (and the
// tray menu's "Start with Windows"): the setting flips, and is kept.
void toggleStartWithWindows(HWND window);
void toggleMinimiseToTray(HWND window);
// Draws an item of an owner-drawn combo box's list, then its closed face.
void drawComboItem(const DRAWITEMSTRUCT& item);
