// The five pages and the tab bar. The tab table (Pages.cpp) is the one place
// that says which pages there are, their tab, icon and picture, and which of
// them only the advanced settings show.
#pragma once

#include <windows.h>

#include <memory>
#include <span>

#include "Page.h"

// Pages: 1 SteamVR compatibility, 2 demonstration, 3 native game
// customization, 4 channels binding, 5 knuckles fix (4 and 5 advanced only).
constexpr int kPageSteamVR = 1, kPageDemo = 2, kPageNative = 3, kPageChannels = 4, kPageKnucklesFix = 5;

// Each page's file makes its page.
std::unique_ptr<Page> makeSteamVRPage();
std::unique_ptr<Page> makeDemoPage();
std::unique_ptr<Page> makeNativePage();
std::unique_ptr<Page> makeChannelsPage();
std::unique_ptr<Page> makeKnucklesFixPage();

// A row of the tab table: the page's number, its tab's button and icon, the
// icon's picture, whether only the advanced settings show it, and its maker.
struct Tab {
    int page, button, icon, picture;
    bool advancedOnly;
    std::unique_ptr<Page> (*make)();
};
// The tab table, in page order (the order the pages are built in).
std::span<const Tab> tabs();

// The page a tab button shows; 0 for any other control.
int pageOfTab(int buttonId);
// Whether the control is a tab's icon.
bool isTabIcon(int id);
// Whether the control is the button or the icon of an advanced-only page's tab.
bool isAdvancedOnlyTab(int id);
// The page shown for `page`: an advanced-only page falls back to page 1
// while the advanced settings are hidden.
int shownPage(int page, bool showAdvanced);
// Paints the tabs of `window` (the shown page's in green) and shows the
// advanced-only tabs only with the advanced settings.
void repaintTabBar(HWND window, int page, bool showAdvanced);
// Draws one tab's icon static (WM_DRAWITEM).
void drawTabIcon(HWND window, int iconId);
// The channel code of a targeted-channel selector index.
int channelCodeOfSelectorIndex(int index);
