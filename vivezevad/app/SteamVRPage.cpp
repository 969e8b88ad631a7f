/*
 * Page 1 is described by three tables: six channel sliders, seven channel switches and the page's
 * controls. The SettingsPage base builds these and keeps them in step, and SteamVRPage adds only
 * what the tables cannot say. When the backward-compatibility switch is created, the page gives it
 * an icon child and paints that icon after the switch. It keeps the runtime status line and the
 * "Start with the VR runtime" switch and caption in step with the runtime client on build and on
 * each VrRuntimeStatus notice. A click on that switch only asks the client for the flip through
 * toggleStartWithVrRuntime; the switch changes when a later notice is shown.
 */
#include "SteamVRPage.h"

#include "../common/Log.h"
#include "../steamvr/SteamVRInterface.h"
#include "../ui/Palette.h"
#include "Pictures.h"
#include "SettingControls.h"

namespace {

using namespace setting_controls;
using R = PresetChannelRecord;

// Every row ties a slider, its caption and its value label to one field of the targeted channel's
// record through channelSlider, so moving it changes that channel only; the rows are not in
// on-screen order.
constexpr SliderRow kSliders[] = {
    {kIdKickThresholdSlider, L"Percussion threshold", kIdKickThresholdCaption, L"Kick threshold (%)", 480, 275, 210,
     kIdKickThresholdValue, 690, 275, 25, 480, 295, 235, 20, 1, false, channelSlider<&R::kickThreshold>()},
    {kIdBigRumbleThresholdSlider, L"Big vibration threshold", kIdBigRumbleThresholdCaption, L"Big rumble threshold (%)",
     480, 205, 210, kIdBigRumbleThresholdValue, 690, 205, 25, 480, 225, 235, 20, 1, false,
     channelSlider<&R::bigRumbleThreshold>()},
    {kIdRumbleThresholdSlider, L"Small vibration threshold", kIdRumbleThresholdCaption, L"Rumble threshold (%)", 480,
     135, 210, kIdRumbleThresholdValue, 690, 135, 25, 480, 155, 235, 20, 1, false,
     channelSlider<&R::rumbleThreshold>()},
    {kIdKickPowerSlider, L"Percussion power", kIdKickPowerCaption, L"Kick power (%)", 110, 275, 210, kIdKickPowerValue,
     320, 275, 25, 110, 295, 235, 20, 1, false, channelSlider<&R::kickPower>()},
    {kIdMinRumbleDurationSlider, L"Minimum vibration duration (ms)", kIdMinRumbleDurationCaption,
     L"Minimum rumble duration (ms)", 850, 205, 210, kIdMinRumbleDurationValue, 1060, 205, 25, 850, 225, 235, 20, 1,
     true, channelSlider<&R::minRumbleDuration>()},
    {kIdMinShotDelaySlider, L"Minimum delay between shots (ms)", kIdMinShotDelayCaption, L"Delay between shots (ms)",
     850, 275, 210, kIdMinShotDelayValue, 1060, 275, 25, 850, 295, 235, 20, 1, true, channelSlider<&R::minShotDelay>()},
};

// In the order they are redrawn when another channel is targeted.
constexpr SwitchRow kSwitches[] = {
    channelSwitch<&R::listenLeft>(kIdListenLeftSwitch),
    channelSwitch<&R::listenRight>(kIdListenRightSwitch),
    channelSwitch<&R::leftAsKick>(kIdLeftAsKickSwitch),
    channelSwitch<&R::leftAsRumble>(kIdLeftAsRumbleSwitch),
    channelSwitch<&R::rightAsKick>(kIdRightAsKickSwitch),
    channelSwitch<&R::rightAsRumble>(kIdRightAsRumbleSwitch),
    channelSwitch<&R::backwardCompatibility>(kIdBackwardCompatibilitySwitch),
};

// Every row of kControls, and the icon made from the backward-compatibility row, appears on page 1
// only.
constexpr PageSet kPage = onPages({1});

// Besides the switches also listed in kSwitches, the page holds the two headings, the runtime
// status line and the "Start with" switch and caption, which drawOwn paints.
constexpr ControlRow kControls[] = {
    {kIdBackwardCompatibilitySwitch, L"BUTTON", L"Enable backward\ncompatibility", kButton, 90, 160, 250, 40, kPage, -9,
     -12, 259, 57, 70},
    {kIdLeftHandHeading, L"STATIC", L"LEFT HAND CONTROLLER", kStatic, 190, 380, 240, 20, kPage, -5, -3, 255, 23, 26},
    {kIdRightHandHeading, L"STATIC", L"RIGHT HAND CONTROLLER", kStatic, 680, 380, 240, 20, kPage, -5, -3, 255, 23, 26},
    {kIdListenLeftSwitch, L"BUTTON", L"Listen controller events", kButton, 190, 420, 240, 20, kPage, -7, -3, 255, 23,
     26},
    {kIdListenRightSwitch, L"BUTTON", L"Listen controller events", kButton, 680, 420, 240, 20, kPage, -7, -3, 255, 23,
     26},
    {kIdLeftAsKickSwitch, L"BUTTON", L"Interpret events as kick", kButton, 190, 460, 240, 20, kPage, -7, -3, 255, 23,
     26, true},
    {kIdLeftAsRumbleSwitch, L"BUTTON", L"Interpret events as rumble", kButton, 190, 500, 240, 20, kPage, -7, -3, 255,
     23, 26, true},
    {kIdRightAsKickSwitch, L"BUTTON", L"Interpret events as kick", kButton, 680, 460, 240, 20, kPage, -7, -3, 255, 23,
     26, true},
    {kIdRightAsRumbleSwitch, L"BUTTON", L"Interpret events as rumble", kButton, 680, 500, 240, 20, kPage, -7, -3, 255,
     23, 26, true},
    // Under the hand controllers' switches, from the page's left column to its right one.
    {kIdVrRuntimeStatus, L"STATIC", L"", kStatic, 90, 550, 995, 20, kPage},
    // Above the right column's sliders; the caption under it says why it is greyed.
    {kIdStartWithVrRuntimeSwitch, L"BUTTON", L"Start with the VR runtime", kButton, 845, 150, 240, 20, kPage, -7, -3,
     255, 23, 26},
    {kIdStartWithVrRuntimeCaption, L"STATIC", L"", kStatic, 845, 178, 240, 20, kPage},
};

// The runtime status line shows the client's current state, and the "Start
// with the VR runtime" switch the runtime's flag.
void showVrRuntimeStatus(const PageContext& context) {
    // The status text comes from the client's state at this moment; a change after this arrives as
    // a new VrRuntimeStatus notice.
    showStatusText(context, kIdVrRuntimeStatus, vr_runtime::statusText(steamVRInterface().state()));
    // Greyed while the runtime's flag is not known: a click would change nothing the user can see.
    const bool known = steamVRInterface().autoLaunch() != SteamVRInterface::AutoLaunch::Unknown;
    // The caption first: an enabled switch always stands beside its true caption.
    showStatusText(context, kIdStartWithVrRuntimeCaption, known ? L"" : L"(the VR runtime is not running)");
    // The switch is enabled only while the flag is On or Off, so a click while it is Unknown never
    // reaches toggleStartWithVrRuntime from this switch.
    EnableWindow(context.control(kIdStartWithVrRuntimeSwitch), known);
    // The switch is owner-drawn and drawOwn reads the flag when it paints, so the redraw is what
    // makes a flipped flag visible even when the enabled state did not change.
    redrawControl(context, kIdStartWithVrRuntimeSwitch);
}

class SteamVRPage : public SettingsPage {
public:
    // The base receives the three tables and builds, updates and draws their controls.
    SteamVRPage() : SettingsPage(kSliders, kSwitches, kControls) {}

    void build(const PageContext& context) override {
        // The base must create the controls first, since showVrRuntimeStatus looks them up by id.
        SettingsPage::build(context);
        // The window hears of changes already (Main.cpp): one after this
        // arrives as a notice.
        showVrRuntimeStatus(context);
    }

    bool notice(const PageContext& context, Notice notice) override {
        // Returning false leaves other notices to the page or bar that shows them.
        if (notice != Notice::VrRuntimeStatus) return false;
        showVrRuntimeStatus(context);
        return true;
    }

    bool draw(const PageContext& context, const DRAWITEMSTRUCT& item) override {
        // The icon is painted after the base has painted the switch, so the icon stays on top of
        // the switch's face.
        if (!SettingsPage::draw(context, item)) return false;
        if (item.CtlID == kIdBackwardCompatibilitySwitch) drawBackwardCompatibilityIcon(item.hwndItem);
        return true;
    }

protected:
    void controlCreated(const PageContext& context, const ControlRow& row, HWND created) override {
        // Only the backward-compatibility switch gets a child; every other created control is left
        // as it is.
        if (row.id != kIdBackwardCompatibilitySwitch) return;
        // The icon's parent is the switch, so its position is inside the switch, and it takes the
        // switch's pages so it shows and hides with it.
        const ControlRow icon{kIdBackwardCompatibilityIcon, L"STATIC", L"", kStatic, 10, 0, 40, 40, row.pages};
        UiControl::create(icon, kDesignWidth, kDesignHeight, created, context.instance);
    }

    bool ownCommand(const PageContext&, int id) override {
        // Returning false for any other id leaves those clicks to the base's handling.
        if (id != kIdStartWithVrRuntimeSwitch) return false;
        toggleStartWithVrRuntime();
        return true;
    }

    bool drawOwn(const PageContext&, const DRAWITEMSTRUCT& item) override {
        const SIZE size = windowSize();
        switch (item.CtlID) {
            case kIdStartWithVrRuntimeSwitch: {
                // The three-state flag becomes two booleans: On draws the switch as set, Unknown
                // as unavailable, and Off as neither.
                const SteamVRInterface::AutoLaunch flag = steamVRInterface().autoLaunch();
                drawButton(size.cx, size.cy, item.hwndItem, item.itemAction, item.itemState, true,
                           flag == SteamVRInterface::AutoLaunch::On, flag == SteamVRInterface::AutoLaunch::Unknown,
                           false);
                return true;
            }
            case kIdStartWithVrRuntimeCaption:
                // The caption is empty whenever the flag is known, so the grey text shows only
                // while the switch is greyed.
                drawText(size.cx, size.cy, item.hwndItem, nullptr, false, false,
                         paletteColour(PaletteColour::LightGrey));
                return true;
            case kIdVrRuntimeStatus:
                drawStatusText(item);
                return true;
            case kIdLeftHandHeading:
            case kIdRightHandHeading:
                drawHeading(item);
                return true;
            default:
                return false;
        }
    }

private:
    // The icon is the switch's own child.
    static void drawBackwardCompatibilityIcon(HWND compatibilitySwitch) {
        // The icon is looked up under the switch rather than the main window, because it was
        // created as the switch's child.
        const SIZE size = windowSize();
        drawPicture(size.cx, size.cy, GetDlgItem(compatibilitySwitch, kIdBackwardCompatibilityIcon), picture(146), true,
                    RGB(0, 0, 0));
    }
};

}  // namespace

// Each call makes a new page object; the caller owns it.
std::unique_ptr<Page> makeSteamVRPage() { return std::make_unique<SteamVRPage>(); }

void toggleStartWithVrRuntime() {
    // The flag is read fresh, so the request is based on what the client knows now and not on the
    // switch's drawn state.
    const SteamVRInterface::AutoLaunch flag = steamVRInterface().autoLaunch();
    if (flag == SteamVRInterface::AutoLaunch::Unknown) {
        logLine("VR runtime : start with the runtime not changed: the runtime is not running\n");
        return;
    }
    // The opposite of the current flag is requested; for example, On asks for false. Nothing is
    // redrawn here: the switch follows the notice that comes once the runtime has answered.
    steamVRInterface().requestAutoLaunch(flag != SteamVRInterface::AutoLaunch::On);
}
