/*
 * Checks the demonstration page on its own, built once for the suite on a hidden popup window of
 * the design size. The first test looks each control up by id for its parent and window class,
 * confirms that ids of other pages were not created, and reads initial slider ranges, positions
 * and value texts. The second drives command and sliderMoved directly and watches demoParameters,
 * which both tests share with the page, so its expectations are relative to the value it reads
 * first.
 */
#include <windows.h>
// after windows.h, whose types it uses
#include <commctrl.h>
#include <gmock/gmock.h>

#include <memory>
#include <string>

#include "app/ControlIds.h"
#include "app/Demos.h"
#include "app/Pages.h"

namespace {

LRESULT CALLBACK parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// The demonstration page built once on a hidden stand-in for the main
// window: the control kit's registry lives as long as the process.
class DemoPageOnItsOwn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Registers the common control classes, trackbars among them, which build needs before it
        // creates its sliders.
        INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
        InitCommonControlsEx(&classes);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = parentProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"PageTestParent";
        RegisterClassExW(&windowClass);
        // WS_POPUP without WS_VISIBLE: the window serves as parent and lookup root but is never
        // shown.
        context.window = CreateWindowExW(0, L"PageTestParent", L"page", WS_POPUP, 0, 0, kDesignWidth, kDesignHeight,
                                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        context.instance = GetModuleHandleW(nullptr);
        page = makeDemoPage();
        // context and page are static, so every test sees the controls and parameter changes left
        // by the tests before it.
        page->build(context);
    }

    // Names and texts longer than 63 characters come back cut; on failure the preset empty buffer
    // is returned.
    static std::wstring className(HWND control) {
        wchar_t name[64] = L"";
        GetClassNameW(control, name, 64);
        return name;
    }
    static std::wstring text(HWND control) {
        wchar_t shown[64] = L"";
        GetWindowTextW(control, shown, 64);
        return shown;
    }

    static inline PageContext context;
    static inline std::unique_ptr<Page> page;
};

TEST_F(DemoPageOnItsOwn, BuildsEachOfItsControlsWithItsIdAndNothingOfAnotherPage) {
    ASSERT_NE(context.window, nullptr);
    const struct {
        int id;
        const wchar_t* className;
    } expected[] = {
        {kIdShotFrequencySlider, TRACKBAR_CLASSW},
        {kIdShotFrequencyCaption, L"Static"},
        {kIdShotFrequencyValue, L"Static"},
        {kIdDemoRumbleDurationSlider, TRACKBAR_CLASSW},
        {kIdDemoRumbleDurationCaption, L"Static"},
        {kIdDemoRumbleDurationValue, L"Static"},
        {kIdDemoKickPowerSlider, TRACKBAR_CLASSW},
        {kIdDemoKickPowerCaption, L"Static"},
        {kIdDemoKickPowerValue, L"Static"},
        {kIdDemoRumblePowerSlider, TRACKBAR_CLASSW},
        {kIdDemoRumblePowerCaption, L"Static"},
        {kIdDemoRumblePowerValue, L"Static"},
        {kIdDemoKickSwitch, L"Button"},
        {kIdDemoRumbleSwitch, L"Button"},
        {kIdSingleShotButton, L"Button"},
        {kIdAutoShotButton, L"Button"},
        {kIdSniperButton, L"Button"},
        {kIdP90Button, L"Button"},
        {kIdM16Button, L"Button"},
        {kIdPkmButton, L"Button"},
        {kIdLaserGunButton, L"Button"},
    };
    for (const auto& control : expected) {
        HWND made = context.control(control.id);
        ASSERT_NE(made, nullptr) << "control " << control.id;
        EXPECT_EQ(GetParent(made), context.window) << "control " << control.id;
        EXPECT_EQ(lstrcmpiW(className(made).c_str(), control.className), 0) << "control " << control.id;
    }
    // Ids that belong to other pages must not have been created by this page.
    for (int foreign : {kIdKickThresholdSlider, kIdNativeKickCoefSlider, kIdKnucklesFixSwitch, kIdAdvancedSwitch})
        EXPECT_EQ(context.control(foreign), nullptr) << "control " << foreign;
    // Built from the current parameters: the ranges and values show.
    HWND frequency = context.control(kIdShotFrequencySlider);
    EXPECT_EQ(SendMessageW(frequency, TBM_GETRANGEMIN, 0, 0), 1);
    EXPECT_EQ(SendMessageW(frequency, TBM_GETRANGEMAX, 0, 0), 40);
    EXPECT_EQ(SendMessageW(context.control(kIdDemoKickPowerSlider), TBM_GETPOS, 0, 0),
              static_cast<LRESULT>(demoParameters().kickPower.load()));
    EXPECT_EQ(text(context.control(kIdDemoRumbleDurationValue)), L"0.1");
}

TEST_F(DemoPageOnItsOwn, AnswersForItsOwnControlsOnly) {
    // Reading the flag first keeps the test independent of what an earlier test left.
    const bool kickWas = demoParameters().kickEnabled;
    EXPECT_TRUE(page->command(context, kIdDemoKickSwitch, context.control(kIdDemoKickSwitch)));
    EXPECT_NE(demoParameters().kickEnabled.load(), kickWas);
    // A command for another page's control is declined and must leave the kick flag as the first
    // command set it.
    EXPECT_FALSE(page->command(context, kIdKnucklesFixSwitch, nullptr));
    EXPECT_EQ(demoParameters().kickEnabled.load(), !kickWas) << "a foreign command changed nothing";

    HWND power = context.control(kIdDemoRumblePowerSlider);
    // TBM_SETPOS sends no scroll notification, so sliderMoved is called directly; position 42
    // becomes 42.0f and the value text "42".
    SendMessageW(power, TBM_SETPOS, TRUE, 42);
    EXPECT_TRUE(page->sliderMoved(context, power, TB_THUMBTRACK));
    EXPECT_EQ(demoParameters().rumblePower.load(), 42.0f);
    EXPECT_EQ(text(context.control(kIdDemoRumblePowerValue)), L"42");
    // Beyond the slider's range the slider clamps what the parameter takes.
    SendMessageW(power, TBM_SETPOS, TRUE, 400);
    EXPECT_TRUE(page->sliderMoved(context, power, TB_THUMBPOSITION));
    EXPECT_EQ(demoParameters().rumblePower.load(), 100.0f);

    // A trackbar the page did not build, carrying another page's real id under the same parent,
    // must be declined.
    HWND stranger = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD, 0, 0, 10, 10, context.window,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdKickThresholdSlider)),
                                    GetModuleHandleW(nullptr), nullptr);
    EXPECT_FALSE(page->sliderMoved(context, stranger, TB_THUMBTRACK));
    DestroyWindow(stranger);
}

}  // namespace
