// Page 5, "KNUCKLES FIX": the fix's global settings, the line about the VR
// driver (running, applying the settings or not) and "Save a diagnostics
// report" with the report's line.
#include "../settings/KnucklesFixParameters.h"
#include "../settings/SettingValues.h"
#include "../steamvr/DriverStatusWatcher.h"
#include "Pages.h"
#include "ReportCommand.h"
#include "SettingControls.h"

namespace {

using namespace setting_controls;

constexpr SliderParameter kAcceleroMax{
    [] { return acceleroSliderPosition(knucklesFixParameters().acceleroMaxRaw()); },
    [](int position) {
        knucklesFixParameters().setAcceleroMaxRaw(static_cast<float>(position) * kAcceleroRawPerTenthG);
    },
    tenthsLabel, control_range::kAcceleroTenthsG};
constexpr SliderParameter kFreezeDuration{[] { return static_cast<int>(knucklesFixParameters().freezeDuration()); },
                                          [](int position) { knucklesFixParameters().setFreezeDuration(position); },
                                          decimalLabel, control_range::kFreezeDuration};

constexpr SliderRow kSliders[] = {
    {kIdAcceleroMaxSlider, L"Accelero max value (G)", kIdAcceleroMaxCaption, L"Accelero max value (G)", 425, 425, 205,
     kIdAcceleroMaxValue, 630, 425, 80, 425, 445, 285, 20, 5, false, kAcceleroMax},
    {kIdFreezeDurationSlider, L"Freeze duration after kick (ms)", kIdFreezeDurationCaption,
     L"Freeze duration after kick (ms)", 800, 425, 245, kIdFreezeDurationValue, 1045, 425, 40, 800, 445, 285, 20, 5,
     false, kFreezeDuration},
};

constexpr SwitchRow kSwitches[] = {
    {kIdKnucklesFixSwitch, [] { return knucklesFixParameters().knucklesFixEnabled(); },
     [] { knucklesFixParameters().setKnucklesFixEnabled(!knucklesFixParameters().knucklesFixEnabled()); }},
};

constexpr PageSet kPage = onPages({5});

constexpr ControlRow kControls[] = {
    {kIdKnucklesFixSwitch, L"BUTTON", L"Enable knuckles fix", kButton, 50, 425, 155, 20, kPage, -7, -3, 181, 23, 26},
    // Under the switch and the two sliders; with the report's button beside
    // it, as wide as they reach together, and the report's line under both.
    {kIdDriverStatus, L"STATIC", L"", kStatic, 50, 520, 760, 20, kPage},
    {kIdSaveReport, L"BUTTON", L"Save a diagnostics report", kButton, 835, 520, 250, 20, kPage, -7, -3, 276, 23, 26},
    {kIdReportStatus, L"STATIC", L"", kStatic, 50, 550, 1035, 20, kPage},
};

void showDriverStatus(const PageContext& context) {
    showStatusText(context, kIdDriverStatus, driver_status::statusText(driverStatusWatcher().state()));
}

class KnucklesFixPage : public SettingsPage {
public:
    KnucklesFixPage() : SettingsPage(kSliders, kSwitches, kControls) {}

    void build(const PageContext& context) override {
        SettingsPage::build(context);
        // The VR driver starts from what the page shows.
        KnucklesFixParameters& fix = knucklesFixParameters();
        fix.setAcceleroMaxRaw(fix.acceleroMaxRaw());
        fix.setFreezeDuration(fix.freezeDuration());
        // The window hears of changes already (Main.cpp): one after this
        // arrives as a notice.
        showDriverStatus(context);
        showReportStatus(context.window);
    }

    bool notice(const PageContext& context, Notice notice) override {
        switch (notice) {
            case Notice::DriverStatus:
                showDriverStatus(context);
                return true;
            case Notice::ReportStatus:
                showReportStatus(context.window);
                return true;
            default:
                return false;
        }
    }

    // The fix's settings are global: a preset brings them all.
    void presetApplied(const PageContext& context) override {
        redrawControl(context, kIdKnucklesFixSwitch);
        showSlider(context, kIdAcceleroMaxSlider);
        showSlider(context, kIdFreezeDurationSlider);
    }

protected:
    bool ownCommand(const PageContext& context, int id) override {
        if (id != kIdSaveReport) return false;
        saveDiagnosticsReport(context.window);
        return true;
    }

    bool drawOwn(const PageContext&, const DRAWITEMSTRUCT& item) override {
        switch (item.CtlID) {
            case kIdDriverStatus:
            case kIdReportStatus:
                drawStatusText(item);
                return true;
            case kIdSaveReport:
                drawPlainButton(item);
                return true;
            default:
                return false;
        }
    }
};

}  // namespace

std::unique_ptr<Page> makeKnucklesFixPage() { return std::make_unique<KnucklesFixPage>(); }
