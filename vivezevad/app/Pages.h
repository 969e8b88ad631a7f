// The five pages, the tab bar and the advanced settings switch.
#pragma once

// Pages: 1 SteamVR compatibility, 2 demonstration, 3 native game
// customization, 4 channels binding, 5 knuckles fix (4 and 5 advanced only).
constexpr int kPageSteamVR = 1, kPageDemo = 2, kPageNative = 3, kPageChannels = 4, kPageKnucklesFix = 5;

// Shows `page` with its controls; pages 4 and 5 fall back to page 1 while
// the advanced settings are hidden.
void switchPage(int page);
// Command 1452: shows or hides the advanced settings and retargets.
void toggleAdvancedSettings();
// Sets the targeted-channel selector to `index` and targets its channel.
void selectTargetChannel(int index);
// The channel code of a targeted-channel selector index.
int channelCodeOfSelectorIndex(int index);
void repaintTabBar();
// Draws one tab's icon static (WM_DRAWITEM).
void drawTabIcon(int iconId);
