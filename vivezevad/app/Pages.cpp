#include "Pages.h"

#include "../devices/OutputChannel.h"
#include "../ui/Palette.h"
#include "../ui/UiControl.h"
#include "CommonControls.h"
#include "Pictures.h"
#include "SettingsPages.h"
#include "WindowState.h"

namespace {

struct Tab {
    int page, button, icon, picture;
    bool advancedOnly;
};
constexpr Tab kTabs[] = {
    {kPageSteamVR, kIdTabSteamVR, kIdTabIconSteamVR, 144, false},
    {kPageDemo, kIdTabDemo, kIdTabIconDemo, 151, false},
    {kPageNative, kIdTabNative, kIdTabIconNative, 149, false},
    {kPageChannels, kIdTabChannels, kIdTabIconChannels, 154, true},
    {kPageKnucklesFix, kIdTabKnucklesFix, kIdTabIconKnucklesFix, 155, true},
};

void paintTabIcon(const Tab& tab) {
    const WindowState& state = windowState();
    drawPicture(state.width, state.height, windowControl(tab.icon), picture(tab.picture), true, RGB(0, 0, 0));
}

void paintTab(const Tab& tab) {
    const WindowState& state = windowState();
    drawText(state.width, state.height, windowControl(tab.button),
             paletteBrush(state.page == tab.page ? PaletteColour::Green : PaletteColour::DarkGreen), false, true,
             paletteColour(PaletteColour::LightGrey));
    paintTabIcon(tab);
}

}  // namespace

int channelCodeOfSelectorIndex(int index) {
    return index <= 0 ? kAllChannelCode : index + 1;
}

void drawTabIcon(int iconId) {
    for (const Tab& tab : kTabs)
        if (tab.icon == iconId) paintTabIcon(tab);
}

void repaintTabBar() {
    const WindowState& state = windowState();
    for (const Tab& tab : kTabs) {
        if (tab.advancedOnly) {
            ShowWindow(windowControl(tab.button), state.showAdvanced ? SW_SHOW : SW_HIDE);
            ShowWindow(windowControl(tab.icon), state.showAdvanced ? SW_SHOW : SW_HIDE);
            if (!state.showAdvanced) continue;
        }
        paintTab(tab);
    }
}

void switchPage(int page) {
    WindowState& state = windowState();
    if ((page == kPageChannels || page == kPageKnucklesFix) && !state.showAdvanced) page = kPageSteamVR;
    showPage(page, state.showAdvanced);
    state.page = page;
    relayout(page, state.width, state.height, true);
    repaintTabBar();
}

void toggleAdvancedSettings() {
    WindowState& state = windowState();
    state.showAdvanced = !state.showAdvanced;
    if (state.showAdvanced) {
        int index = static_cast<int>(SendMessageW(windowControl(kIdTargetChannelSelector), CB_GETCURSEL, 0, 0));
        refreshFromTargetedChannel(channelCodeOfSelectorIndex(index));
    } else {
        refreshFromTargetedChannel(kAllChannelCode);  // the selector keeps its index
    }
    switchPage(state.page);
}

void selectTargetChannel(int index) {
    SendMessageW(windowControl(kIdTargetChannelSelector), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    refreshFromTargetedChannel(channelCodeOfSelectorIndex(index));
}
