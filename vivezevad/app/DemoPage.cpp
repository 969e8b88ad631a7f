// Page 2, "DEMO": the demonstration's parameters, its custom shots and the
// example weapons (Demos.h), fired on the targeted channel.
#include "Demos.h"
#include "Pages.h"
#include "SettingControls.h"

namespace {

using namespace setting_controls;

// Slider positions are whole hertz from 1 to 40. The getter truncates the stored float, so 2.7 Hz
// shows as 2.
constexpr SliderParameter kShotFrequency{
    [] { return static_cast<int>(demoParameters().shotFrequency.load()); },
    [](int position) { demoParameters().shotFrequency = static_cast<float>(position); },
    decimalLabel,
    {1, 40}};
// The slider works in thousandths of a second. The getter rounds: 0.1 s gives 100.5, which becomes
// position 100, and position 250 stores 0.25 s.
constexpr SliderParameter kRumbleDuration{
    [] { return static_cast<int>(demoParameters().rumbleDuration.load() * 1000.0f + 0.5f); },
    [](int position) { demoParameters().rumbleDuration = static_cast<float>(position) / 1000.0f; },
    thousandthsLabel,
    {0, 1000}};
// Percent from 0 to 100, stored as a float and truncated when read back.
constexpr SliderParameter kDemoKickPower{
    [] { return static_cast<int>(demoParameters().kickPower.load()); },
    [](int position) { demoParameters().kickPower = static_cast<float>(position); },
    decimalLabel,
    {0, 100}};
constexpr SliderParameter kDemoRumblePower{
    [] { return static_cast<int>(demoParameters().rumblePower.load()); },
    [](int position) { demoParameters().rumblePower = static_cast<float>(position); },
    decimalLabel,
    {0, 100}};

constexpr SliderRow kSliders[] = {
    {kIdShotFrequencySlider, L"Autoshots frequency", kIdShotFrequencyCaption, L"Autoshots frequency (Hz)", 760, 475,
     210, kIdShotFrequencyValue, 970, 475, 25, 760, 495, 235, 20, 2, true, kShotFrequency},
    {kIdDemoRumbleDurationSlider, L"Rumble duration", kIdDemoRumbleDurationCaption, L"Rumble duration (s)", 760, 375,
     185, kIdDemoRumbleDurationValue, 945, 375, 50, 760, 395, 235, 20, 2, true, kRumbleDuration},
    {kIdDemoKickPowerSlider, L"Kick power", kIdDemoKickPowerCaption, L"Kick power (%)", 185, 475, 185,
     kIdDemoKickPowerValue, 370, 475, 50, 185, 495, 235, 20, 2, true, kDemoKickPower},
    {kIdDemoRumblePowerSlider, L"Rumble power", kIdDemoRumblePowerCaption, L"Rumble power (%)", 185, 375, 185,
     kIdDemoRumblePowerValue, 370, 375, 50, 185, 395, 235, 20, 2, true, kDemoRumblePower},
};

// Both switches read and flip the shared demo parameters directly. Running patterns pick the
// change up at their next firing.
constexpr SwitchRow kSwitches[] = {
    {kIdDemoKickSwitch, [] { return demoParameters().kickEnabled.load(); },
     [] { demoParameters().kickEnabled = !demoParameters().kickEnabled; }},
    {kIdDemoRumbleSwitch, [] { return demoParameters().rumbleEnabled.load(); },
     [] { demoParameters().rumbleEnabled = !demoParameters().rumbleEnabled; }},
};

// Every control of this file's tables lives on page 2 only.
constexpr PageSet kPage = onPages({2});

constexpr ControlRow kControls[] = {
    {kIdDemoKickSwitch, L"BUTTON", L"Enable kick", kButton, 535, 475, 125, 20, kPage, -7, -3, 151, 23, 26, true},
    {kIdDemoRumbleSwitch, L"BUTTON", L"Enable rumble", kButton, 535, 375, 125, 20, kPage, -7, -3, 151, 23, 26, true},
    {kIdSingleShotButton, L"BUTTON", L"Custom Single Shot", kButton, 225, 300, 150, 20, kPage, -7, -3, 176, 23, 26,
     true},
    {kIdAutoShotButton, L"BUTTON", L"Custom AutoShot", kButton, 800, 300, 150, 20, kPage, -7, -3, 176, 23, 26, true},
    {kIdSniperButton, L"BUTTON", L"Example Sniper", kButton, 39, 210, 155, 20, kPage, -7, -3, 181, 23, 26},
    {kIdP90Button, L"BUTTON", L"Example P90", kButton, 260, 210, 155, 20, kPage, -7, -3, 181, 23, 26},
    {kIdM16Button, L"BUTTON", L"Example M16", kButton, 480, 210, 155, 20, kPage, -7, -3, 181, 23, 26},
    {kIdPkmButton, L"BUTTON", L"Example PKM", kButton, 700, 210, 155, 20, kPage, -7, -3, 181, 23, 26},
    {kIdLaserGunButton, L"BUTTON", L"Example LaserGun", kButton, 920, 210, 155, 20, kPage, -7, -3, 181, 23, 26},
};

// The looping buttons: each shows whether its loop runs.
struct LoopButton {
    int id;
    DemoLoop loop;
};
// The buttons that start or stop a loop. Every other demo button fires once per click.
constexpr LoopButton kLoopButtons[] = {
    {kIdAutoShotButton, DemoLoop::AutoShot},
    {kIdP90Button, DemoLoop::P90},
    {kIdPkmButton, DemoLoop::PKM},
    {kIdLaserGunButton, DemoLoop::LaserGun},
};

// Linear search; nullptr for any id that is not a looping button.
const LoopButton* loopButton(int id) {
    for (const LoopButton& button : kLoopButtons)
        if (button.id == id) return &button;
    return nullptr;
}

class DemoPage : public SettingsPage {
public:
    // The base class is given the slider, switch and control tables, and handles everything this
    // page does not claim in ownCommand or drawOwn.
    DemoPage() : SettingsPage(kSliders, kSwitches, kControls) {}

protected:
    // All four loop buttons are redrawn, not only the clicked one, because starting one loop stops
    // the others and their faces must turn off too. Returns false for any id this page does not
    // handle itself.
    bool ownCommand(const PageContext& context, int id) override {
        if (const LoopButton* button = loopButton(id)) {
            toggleDemoLoop(button->loop);
            for (const LoopButton& each : kLoopButtons) redrawControl(context, each.id);
            return true;
        }
        switch (id) {
            case kIdSingleShotButton:
                fireSingleShot();
                return true;
            case kIdSniperButton:
                fireSniper();
                return true;
            case kIdM16Button:
                fireBurst();
                return true;
            default:
                return false;
        }
    }

    // Loop buttons are drawn as switches showing whether their loop runs. The three one-shot
    // buttons are drawn plain.
    bool drawOwn(const PageContext&, const DRAWITEMSTRUCT& item) override {
        const int id = static_cast<int>(item.CtlID);
        if (const LoopButton* button = loopButton(id)) {
            drawToggle(item, demoLoopRunning(button->loop));
        } else if (id == kIdSingleShotButton || id == kIdSniperButton || id == kIdM16Button) {
            drawPlainButton(item);
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

// Returns a new, separately owned page each time it is called.
std::unique_ptr<Page> makeDemoPage() { return std::make_unique<DemoPage>(); }
