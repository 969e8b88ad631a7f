// Page 3, "NATIVE GAME CUSTOMIZATION": the multipliers a native game's
// requests go through on the targeted channel, and the line about the
// games' pipe: served (and how many games are connected) or held by another
// program.
#include "../native/NativePipeStatus.h"
#include "Pages.h"
#include "SettingControls.h"

namespace {

using namespace setting_controls;
using R = PresetChannelRecord;

constexpr SliderRow kSliders[] = {
    {kIdNativeKickCoefSlider, L"Native kick power coef", kIdNativeKickCoefCaption, L"Native kick power multiplier (%)",
     50, 325, 235, kIdNativeKickCoefValue, 285, 325, 50, 50, 345, 285, 20, 3, false,
     channelSlider<&R::nativeKickPowerCoef>()},
    {kIdNativeRumbleCoefSlider, L"Native rumble power coef", kIdNativeRumbleCoefCaption,
     L"Native rumble power multiplier (%)", 425, 325, 235, kIdNativeRumbleCoefValue, 660, 325, 50, 425, 345, 285, 20, 3,
     false, channelSlider<&R::nativeRumblePowerCoef>()},
    {kIdNativeDurationCoefSlider, L"Native duration coef", kIdNativeDurationCoefCaption,
     L"Native rumble duration multiplier (%)", 800, 325, 245, kIdNativeDurationCoefValue, 1045, 325, 40, 800, 345, 285,
     20, 3, false, channelSlider<&R::nativeDurationCoef>()},
};

constexpr ControlRow kControls[] = {
    // Under the three multipliers, as wide as they reach together.
    {kIdNativePipeStatus, L"STATIC", L"", kStatic, 50, 420, 1035, 20, onPages({3})},
};

void showNativePipeStatus(const PageContext& context) {
    showStatusText(context, kIdNativePipeStatus, nativePipeStatus().text());
}

class NativePage : public SettingsPage {
public:
    NativePage() : SettingsPage(kSliders, {}, kControls) {}

    void build(const PageContext& context) override {
        SettingsPage::build(context);
        // The window hears of changes already (Main.cpp): one after this
        // arrives as a notice.
        showNativePipeStatus(context);
    }

    bool notice(const PageContext& context, Notice notice) override {
        if (notice != Notice::NativePipeStatus) return false;
        showNativePipeStatus(context);
        return true;
    }

protected:
    bool drawOwn(const PageContext&, const DRAWITEMSTRUCT& item) override {
        if (item.CtlID != kIdNativePipeStatus) return false;
        drawStatusText(item);
        return true;
    }
};

}  // namespace

std::unique_ptr<Page> makeNativePage() { return std::make_unique<NativePage>(); }
