/*
 * Every question about pages and tabs is answered by walking the one tab table below, so a new
 * page needs only a row here and its maker. Each lookup stops at the first matching row and gives
 * a neutral answer when none matches: 0, false, or the page itself. Painting takes the window's
 * current size from windowSize(), so the tabs scale with the window.
 */
#include "Pages.h"

#include "../devices/OutputChannel.h"
#include "../ui/Palette.h"
#include "../ui/UiControl.h"
#include "ControlIds.h"
#include "Pictures.h"

namespace {

// Rows go in page order, which is also the build order. The page, button and icon ids are looked
// up by first match, so a repeated id only ever answers for its first row.
constexpr Tab kTabs[] = {
    {kPageSteamVR, kIdTabSteamVR, kIdTabIconSteamVR, 144, false, makeSteamVRPage},
    {kPageDemo, kIdTabDemo, kIdTabIconDemo, 151, false, makeDemoPage},
    {kPageNative, kIdTabNative, kIdTabIconNative, 149, false, makeNativePage},
    {kPageChannels, kIdTabChannels, kIdTabIconChannels, 154, true, makeChannelsPage},
    {kPageKnucklesFix, kIdTabKnucklesFix, kIdTabIconKnucklesFix, 155, true, makeKnucklesFixPage},
};

void paintTabIcon(HWND window, const Tab& tab) {
    const SIZE size = windowSize();
    drawPicture(size.cx, size.cy, GetDlgItem(window, tab.icon), picture(tab.picture), true, RGB(0, 0, 0));
}

void paintTab(HWND window, const Tab& tab, int page) {
    const SIZE size = windowSize();
    // The shown page's tab gets the green brush and every other tab dark green. The text is light
    // grey in both.
    drawText(size.cx, size.cy, GetDlgItem(window, tab.button),
             paletteBrush(page == tab.page ? PaletteColour::Green : PaletteColour::DarkGreen), false, true,
             paletteColour(PaletteColour::LightGrey));
    paintTabIcon(window, tab);
}

}  // namespace

std::span<const Tab> tabs() { return kTabs; }

int pageOfTab(int buttonId) {
    for (const Tab& tab : kTabs)
        if (tab.button == buttonId) return tab.page;
    return 0;
}

bool isTabIcon(int id) {
    for (const Tab& tab : kTabs)
        if (tab.icon == id) return true;
    return false;
}

bool isAdvancedOnlyTab(int id) {
    for (const Tab& tab : kTabs)
        if (tab.button == id || tab.icon == id) return tab.advancedOnly;
    return false;
}

// Example: page 4 with the advanced settings hidden matches its advanced-only row and gives 1.
// Page 2, page 4 with them shown, or an unknown page 9 comes back unchanged.
int shownPage(int page, bool showAdvanced) {
    for (const Tab& tab : kTabs)
        if (tab.page == page && tab.advancedOnly && !showAdvanced) return kPageSteamVR;
    return page;
}

// Index 0, and the selector's -1 for no selection, map to the all-channels code. Any other index i
// gives code i + 1, so index 1 is code 2.
int channelCodeOfSelectorIndex(int index) { return index <= 0 ? kAllChannelCode : index + 1; }

void drawTabIcon(HWND window, int iconId) {
    for (const Tab& tab : kTabs)
        if (tab.icon == iconId) paintTabIcon(window, tab);
}

void repaintTabBar(HWND window, int page, bool showAdvanced) {
    for (const Tab& tab : kTabs) {
        // Advanced-only tabs are shown or hidden on every repaint, and hidden ones are skipped
        // rather than painted.
        if (tab.advancedOnly) {
            ShowWindow(GetDlgItem(window, tab.button), showAdvanced ? SW_SHOW : SW_HIDE);
            ShowWindow(GetDlgItem(window, tab.icon), showAdvanced ? SW_SHOW : SW_HIDE);
            if (!showAdvanced) continue;
        }
        paintTab(window, tab, page);
    }
}
