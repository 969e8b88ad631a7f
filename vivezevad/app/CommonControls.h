// The controls present on every page: the advanced switch and the program's
// own switches beside it (start with Windows, minimise to the tray), the
// tab bar, the banner, the two global switches, the targeted-channel
// selector and the preset bar (PresetBar.h).
#pragma once

#include <windows.h>

enum CommonControlId {
    kIdAdvancedSwitch = 1452,
    kIdTabSteamVR = 136,
    kIdTabDemo = 137,
    kIdTabNative = 138,
    kIdTabChannels = 144,
    kIdTabKnucklesFix = 1453,
    kIdTabIconSteamVR = 181,
    kIdTabIconDemo = 182,
    kIdTabIconNative = 183,
    kIdTabIconChannels = 190,
    kIdTabIconKnucklesFix = 1911,
    kIdBanner = 175,
    kIdAutoResearchSwitch = 129,
    kIdAutoResearchIcon = 184,
    kIdRendererSwitch = 112,
    kIdRendererIcon = 185,
    kIdTargetChannelHeading = 173,
    kIdTargetChannelSelector = 126,
    kIdStartWithWindowsSwitch = 1750,
    kIdMinimiseToTraySwitch = 1751,
};

// Creates them on `window` (all pages) and fills the two selectors.
void buildCommonControls(HWND window, HINSTANCE instance);
// Draws one of them (WM_DRAWITEM); false when `item` is not one of them.
bool drawCommonControl(const DRAWITEMSTRUCT& item);
// Command kIdStartWithWindowsSwitch or kIdMinimiseToTraySwitch (and the
// tray menu's "Start with Windows"): the setting flips, and is kept.
void toggleStartWithWindows();
void toggleMinimiseToTray();
// Draws an item of an owner-drawn combo box's list, then its closed face.
void drawComboItem(const DRAWITEMSTRUCT& item);
