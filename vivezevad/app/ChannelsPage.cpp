// Page 4, "CHANNELS BINDING": the channel manager's columns (ChannelManager.h)
// as a page of the window.
#include "ChannelManager.h"
#include "ControlIds.h"
#include "Pages.h"

namespace {

// An "Add output" list's selection: that device joins the column's channel,
// and the list shows "Add output" again.
void addSelectedDevice(HWND list) {
    const LRESULT row = SendMessageW(list, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL returns -1 when no row is selected; the length is then -1 and nothing is added.
    const LRESULT length = row >= 0 ? SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0) : -1;
    // Names of 1 to 256 units fit the 257-unit buffer with its terminator; longer ones are dropped
    // without adding anything.
    if (length > 0 && length <= 256) {
        wchar_t name[257] = L"";
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(name));
        if (row > 0) channelManager().addDevice(list, name);  // row 0 is "Add output" itself
    }
    // Runs on every path, so the list always goes back to "Add output", even after a refusal.
    showAddOutput(list);
}

class ChannelsPage : public Page {
public:
    void build(const PageContext& context) override {
        channelManager().buildChannelPage(context.window, context.instance, kDesignWidth, kDesignHeight);
    }

    bool command(const PageContext& context, int id, HWND from) override {
        ChannelManager& manager = channelManager();
        switch (id) {
            case kIdChannelNameButton:
                manager.identifyChannel(from);
                return true;
            case kIdRemoveDevice:
                manager.removeDevice(from);
                return true;
            case kIdIdentifyDevice:
                manager.identifyDevice(from);
                return true;
            case kIdChannelSteamVRPage:
            case kIdChannelNativePage:
                // Switches page first, then selects the target channel on it; column 2 ("Pistol
                // 1") selects index 3.
                context.host->switchPage(id == kIdChannelSteamVRPage ? kPageSteamVR : kPageNative);
                context.host->selectTargetChannel(manager.columnSelectorIndex(from));
                return true;
            case kIdAddOutputList:
                addSelectedDevice(from);
                return true;
            case kIdSaveChannelsOrder:
                manager.saveChannelsOrder();
                return true;
            default:
                return false;
        }
    }

    bool draw(const PageContext&, const DRAWITEMSTRUCT& item) override { return channelManager().drawControl(item); }

    bool sliderMoved(const PageContext&, HWND slider, int code) override {
        return channelManager().onPowerCapMoved(slider, code);
    }

    bool notice(const PageContext&, Notice notice) override {
        if (notice != Notice::ChannelSnapshot) return false;
        // Only a notice: the snapshot stays with the manager.
        if (std::unique_ptr<ChannelSnapshot> snapshot = channelManager().takeSnapshot())
            channelManager().showSnapshot(*snapshot);
        return true;
    }

    // Runs on each repaint of the page.
    void refresh(const PageContext&) override { channelManager().refreshPowerCapSliders(); }
};

}  // namespace

std::unique_ptr<Page> makeChannelsPage() { return std::make_unique<ChannelsPage>(); }
