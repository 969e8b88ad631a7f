// The settings pages through the window: sliders and switches change the
// targeted channel (and so what the program sends), changing the targeted
// channel shows its own settings, the demonstration buttons fire their
// patterns, and the window scales. The simulator's call log is the witness.
#include <gmock/gmock.h>

#include <algorithm>

#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "PresetText.h"
#include "WindowDriver.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Colours read back with ui.onScreen to tell a switch's state: 1131 turns green once the knuckles
// fix is switched on, and 105 and 108 turn coral once they are switched off.
constexpr COLORREF kGreen = RGB(6, 184, 89), kCoral = RGB(255, 127, 80);
constexpr int kAdvanced = 1452, kTargetSelector = 126;

// Each test calls start() itself, so it can write "Profils.txt" before the companion reads it.
class SettingsPages : public ::testing::Test {
protected:
    // Waiting for page 1 with the advanced part hidden (114 shown, 117 not) gives every test the
    // same starting page.
    void start() {
        ASSERT_TRUE(companion.start());
        ASSERT_TRUE(waitUntil([&] { return ui.visible(114) && !ui.visible(117); })) << "page 1 without advanced";
    }
    void showAdvanced() {
        ui.commandAndWait(kAdvanced);
        ASSERT_TRUE(waitUntil([&] { return ui.visible(117) && ui.visible(kTargetSelector); }));
    }
    // The demo page is reached through the advanced settings here. Seeing 130 and 118 while 114 is
    // hidden confirms that page 1 was replaced rather than covered.
    void showDemoPage() {
        showAdvanced();
        ui.commandAndWait(137);
        ASSERT_TRUE(waitUntil([&] { return ui.visible(130) && ui.visible(118) && !ui.visible(114); }));
    }
    void connectGame() {
        ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
        ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    }
    // What the program sends for one request from the game.
    std::vector<std::string> sent(const std::string& request) {
        // Only the outputs added after this count are returned. The fixed 300 ms wait, rather than
        // waitForOutputs, lets a request bring any number of outputs, including none.
        const size_t before = companion.outputs().size();
        EXPECT_TRUE(game.send(request));
        Sleep(300);
        return since(before);
    }
    std::vector<std::string> since(size_t before) const {
        std::vector<std::string> all = companion.outputs();
        // std::min keeps begin() + before inside the vector if the count was taken from a longer
        // list; it then returns an empty vector.
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
    }
    // Milliseconds between successive calls to `function`.
    std::vector<double> gaps(const std::string& function) const {
        // Tick differences are turned into milliseconds with the counter frequency. For example,
        // 250,000 ticks at 10,000,000 ticks per second give 25 ms.
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        std::vector<LONGLONG> stamps = companion.callStamps(function);
        std::vector<double> out;
        // n stamps give n - 1 gaps, and fewer than two stamps give an empty list.
        for (size_t i = 1; i < stamps.size(); ++i)
            out.push_back(static_cast<double>(stamps[i] - stamps[i - 1]) * 1000.0 / frequency.QuadPart);
        return out;
    }
    bool waitUntil(const std::function<bool()>& pred) const { return companion.waitFor(pred, 5000); }

    // companion must stay declared before ui, because members are built in declaration order and
    // ui is built from companion.
    CompanionProcess companion;
    WindowDriver ui{companion};
    NativeGameClient game;
};

// Takes the upper middle value for an even count: {20, 25, 30, 40} gives 30. An empty list gives
// -1, which fails any EXPECT_NEAR around a positive period.
double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

TEST_F(SettingsPages, SlidersSetTheTargetedChannelAndEachChannelShowsItsOwnValues) {
    start();
    connectGame();
    EXPECT_EQ(ui.text(164), L"100");
    ui.slide(122, 50);  // native kick multiplier of "All"
    // Label 164 follows slider 122 at once, with no repaint wait.
    EXPECT_EQ(ui.text(164), L"50");
    // 200 at the 50 % multiplier gives 100.
    EXPECT_THAT(sent(NativeGameClient::kickText(200, 1)), ElementsAre("KickChannel(100, 0)"));

    showAdvanced();
    ui.pick(kTargetSelector, 3);  // "Pistol 1", channel code 4: its own values
    // The slider shows Pistol 1's own multiplier, 100, not the 50 just set on "All".
    EXPECT_EQ(ui.sliderPosition(122), 100);
    EXPECT_EQ(ui.text(164), L"100");
    ui.slide(122, 150);
    ui.slide(1241, 200);
    // The kick goes out as 100 x 150 % on code 4. Slider 1241 at 200 doubles the rumble's 300 ms
    // to 0.6 s, while its power stays 100.
    EXPECT_THAT(sent(NativeGameClient::kickText(100, 5)), ElementsAre("KickChannel(150, 4)"));
    EXPECT_THAT(sent(NativeGameClient::rumbleText(100, 300, 5)), ElementsAre("RumbleChannel(100, 0.6, 4)"));
    EXPECT_THAT(sent(NativeGameClient::kickText(100, 6)), ElementsAre("KickChannel(100, 5)"))
        << "channel 5 keeps its own multiplier";

    ui.pick(kTargetSelector, 0);
    // Going back to "All" shows its stored 50 again, so each channel keeps its own values.
    EXPECT_EQ(ui.sliderPosition(122), 50);
    EXPECT_EQ(ui.text(164), L"50");

    // A page-1 advanced slider, kept by a preset saved afterwards.
    ui.slide(124, 33);
    EXPECT_EQ(ui.text(169), L"33");
    ui.pick(125, ui.itemCount(125) - 1);  // "<new>"
    ui.setText(125, L"tuned");
    // Saving from "<new>" adds a line named after the typed text.
    ui.commandAndWait(127);
    std::string file = companion.readProgramFile(L"Profils.txt");
    ASSERT_THAT(file, HasSubstr("tuned "));
    // "All" is the line's seventh record: the delay is its 11th value, the
    // kick multiplier its 14th.
    EXPECT_THAT(file, HasSubstr("tuned 50 50 50 1 1 1 1 1 1 1 33 0 1 50 100 100 50 "));
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(SettingsPages, ChangingTheTargetedChannelShowsItsOwnSwitches) {
    start();
    showAdvanced();
    ui.pick(kTargetSelector, 1);  // "Rifle Butt"
    ui.commandAndWait(105);       // left events no longer as kicks
    ui.commandAndWait(108);
    // Polled, because the switch colours change only when the window repaints.
    ASSERT_TRUE(waitUntil([&] { return ui.onScreen(105) == kCoral && ui.onScreen(108) == kCoral; }));
    // Index 2's switches show the start values: all green except 101, which starts coral.
    ui.pick(kTargetSelector, 2);  // "Rifle Bolt": untouched
    ASSERT_TRUE(waitUntil([&] {
        for (int id : {102, 104, 105, 106, 107, 108})
            if (ui.onScreen(id) != kGreen) return false;
        return ui.onScreen(101) == kCoral;
    }));
    ui.pick(kTargetSelector, 1);
    ASSERT_TRUE(waitUntil([&] { return ui.onScreen(105) == kCoral && ui.onScreen(108) == kCoral; }));
    // 106 was never toggled on Rifle Butt, so it still shows green.
    EXPECT_EQ(ui.onScreen(106), kGreen);

    // A double-click notification toggles nothing.
    ui.commandAndWait(106, BN_DOUBLECLICKED);
    // The pause gives the window time to act on the notification before the colour is read.
    Sleep(200);
    EXPECT_EQ(ui.onScreen(106), kGreen);
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(SettingsPages, AutoshotsFollowTheirFrequencyAndOneLoopRunsAtATime) {
    start();
    showDemoPage();
    // At 40 shots per second, successive shots should be 1000 / 40 = 25 ms apart.
    ui.slide(118, 40);
    EXPECT_EQ(ui.text(155), L"40");
    ui.commandAndWait(131);
    Sleep(1000);
    ui.commandAndWait(131);
    Sleep(200);
    std::vector<double> fast = gaps("ShotChannel");
    // One second at 40 per second is about 40 shots. Requiring 20 leaves room for a slow machine.
    ASSERT_GE(fast.size(), 20u);
    EXPECT_NEAR(median(fast), 25.0, 3.0);
    EXPECT_THAT(since(0), Each(std::string("ShotChannel(229, 204, 0.1, 0)"))) << "90 % and 80 %, 0.1 s";
    const size_t stopped = companion.outputs().size();
    Sleep(200);
    EXPECT_EQ(companion.outputs().size(), stopped) << "a second click stops it";

    // At 1 per second, the 2.6 s run fires at about 0, 1 and 2 s. That gives three new stamps.
    ui.slide(118, 1);
    const size_t before = companion.callStamps("ShotChannel").size();
    ui.commandAndWait(131);
    Sleep(2600);
    ui.commandAndWait(131);
    std::vector<double> slow = gaps("ShotChannel");
    // The first `before` gaps cover the earlier stamps and the gap from the last of them to the
    // first new one. Erasing them leaves exactly the two gaps of this run.
    slow.erase(slow.begin(), slow.begin() + static_cast<long>(before));
    ASSERT_EQ(slow.size(), 2u);
    for (double gap : slow) EXPECT_NEAR(gap, 1000.0, 30.0);

    // PKM runs; P90 stops it and runs in its place; P90 again stops.
    ui.commandAndWait(135);
    // Two outputs prove the PKM loop is running before P90 is clicked.
    ASSERT_TRUE(companion.waitForOutputs(companion.outputs().size() + 2));
    const size_t switched = companion.outputs().size();
    ui.commandAndWait(133);
    Sleep(500);
    ui.commandAndWait(133);
    Sleep(200);
    std::vector<std::string> after = since(switched);
    ASSERT_GE(after.size(), 5u);
    after.erase(after.begin());  // a PKM shot may have been under way
    EXPECT_THAT(after, Each(std::string("ShotChannel(56, 125, 0.05, 0)")));
    // Nothing more may arrive once the second P90 click has stopped the loop.
    const size_t ended = companion.outputs().size();
    Sleep(300);
    EXPECT_EQ(companion.outputs().size(), ended);
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(SettingsPages, SingleShotsFollowTheirSwitchesPowersAndDuration) {
    start();
    showDemoPage();
    // Each click's outputs are those that arrive within 400 ms. A double-click can be sent by
    // passing BN_DOUBLECLICKED as the code.
    auto shot = [&](int button, int code = BN_CLICKED) {
        const size_t before = companion.outputs().size();
        ui.commandAndWait(button, code);
        Sleep(400);
        return since(before);
    };
    // Label 157 shows the duration in seconds; slider 119 sets it in milliseconds, as 25 ->
    // "0.025" below shows.
    EXPECT_EQ(ui.text(157), L"0.1");
    ui.slide(120, 100);
    EXPECT_THAT(shot(130), ElementsAre("ShotChannel(254, 204, 0.1, 0)")) << "100 % is 254";
    ui.commandAndWait(110);  // rumble off
    EXPECT_THAT(shot(130), ElementsAre("KickChannel(254, 0)"));
    // With both switches off, a click sends nothing at all.
    ui.commandAndWait(109);  // kick off too: nothing
    EXPECT_THAT(shot(130), ElementsAre());
    ui.commandAndWait(110);  // rumble only, for as long as it takes
    ui.slide(119, 0);
    // Position 0 means no end, shown as the infinity sign and sent as a 0.0 s rumble.
    EXPECT_EQ(ui.text(157), L"\u221E");
    EXPECT_THAT(shot(130), ElementsAre("RumbleChannel(204, 0.0, 0)"));
    // A second click sends the same endless rumble again; it does not stop the first one.
    EXPECT_THAT(shot(130), ElementsAre("RumbleChannel(204, 0.0, 0)"));
    ui.slide(119, 25);
    EXPECT_EQ(ui.text(157), L"0.025");
    EXPECT_THAT(shot(130), ElementsAre("RumbleChannel(204, 0.025, 0)"));
    EXPECT_THAT(shot(130, BN_DOUBLECLICKED), ElementsAre()) << "double-click notifications fire nothing";

    EXPECT_THAT(shot(132), ElementsAre("ShotChannel(255, 255, 0.25, 0)"));
    // The burst's shots come from the window's timer: one late tick on a busy
    // machine is not the program's doing, a wrong period in every try is.
    bool onTime = false;
    std::vector<double> burst;
    for (int attempt = 0; attempt < 3 && !onTime; ++attempt) {
        EXPECT_THAT(shot(134), ElementsAre("ShotChannel(79, 153, 0.1, 0)", "ShotChannel(79, 153, 0.1, 0)",
                                           "ShotChannel(79, 153, 0.1, 0)"));
        // gaps() spans every ShotChannel stamp of the test, so only the last two gaps lie between
        // this burst's three shots. Earlier gaps include the pauses between clicks.
        burst = gaps("ShotChannel");
        onTime = burst.size() >= 2 &&
                 std::all_of(burst.end() - 2, burst.end(), [](double gap) { return gap >= 56.0 && gap <= 86.0; });
    }
    EXPECT_TRUE(onTime) << "the last burst's gaps: " << testing::PrintToString(burst);
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(SettingsPages, TheLaserGunChargesAndFiresOnRelease) {
    start();
    showDemoPage();
    ui.commandAndWait(113);
    // 1.3 s of holding is long enough to reach full charge, which is marked by the endless 255
    // rumble before the shot.
    Sleep(1300);
    ui.commandAndWait(113);
    Sleep(200);
    std::vector<std::string> charged = companion.outputs();
    ASSERT_GE(charged.size(), 10u);
    EXPECT_EQ(charged.back(), "ShotChannel(255, 255, 0.25, 0)");
    EXPECT_EQ(charged[charged.size() - 2], "RumbleChannel(255, 0.0, 0)") << "full charge reached";
    EXPECT_THAT(charged.front(), ::testing::StartsWith("RumbleChannel(")) << "charging rumbles first";

    const size_t before = charged.size();
    ui.commandAndWait(113);
    ui.commandAndWait(113);  // released at once
    Sleep(300);
    std::vector<std::string> quick = since(before);
    ASSERT_FALSE(quick.empty());
    unsigned kick = 999, rumble = 999;
    // A release right after the press fires a weak shot: kick under 30, with the rumble power
    // equal to the kick.
    ASSERT_EQ(sscanf(quick.back().c_str(), "ShotChannel(%u, %u", &kick, &rumble), 2) << quick.back();
    EXPECT_LT(kick, 30u);
    EXPECT_EQ(kick, rumble);
    EXPECT_EQ(companion.close(), 0);
}

// Closing the window while a loop runs: the exit stops every rumble and no
// demo output comes after it.
TEST_F(SettingsPages, ExitStopsARunningDemoForGood) {
    start();
    // The demo page is opened straight from page 1, without the advanced settings.
    ui.commandAndWait(137);
    ASSERT_TRUE(waitUntil([&] { return ui.visible(133); }));
    ui.commandAndWait(133);
    // Three outputs show the P90 loop running when the window closes.
    ASSERT_TRUE(companion.waitForOutputs(3));
    EXPECT_EQ(companion.close(), 0);
    std::vector<std::string> all = companion.outputs();
    ASSERT_FALSE(all.empty());
    // The last output is the stop rumble, so no loop tick came after the exit.
    EXPECT_EQ(all.back(), "Rumble(0, 0.0)");
}

TEST_F(SettingsPages, KnucklesFixPageShowsAndSetsTheGlobalValues) {
    PresetText last{"last"};
    // The slider counts steps of 409.6 raw per 0.1 G. 2867.2 / 409.6 is 7, but the float falls
    // just under it.
    last.acceleroMaxRaw = 409.6f * 7;  // 0.7 G: truncation would show 0.6
    last.freezeDuration = 90;
    companion.writeProgramFile(L"Profils.txt", last.line() + "\n");
    start();
    showAdvanced();
    ui.commandAndWait(1453);
    ASSERT_TRUE(waitUntil([&] { return ui.visible(1242) && ui.visible(1131); }));
    EXPECT_EQ(ui.sliderPosition(1242), 7);
    EXPECT_EQ(ui.text(1734), L"0.7");
    EXPECT_EQ(ui.sliderPosition(1243), 90);
    EXPECT_EQ(ui.text(1736), L"90");
    ui.slide(1242, 75);
    // Position 75 is 7.5 G, which is 75 x 409.6 = 30720 raw in the file.
    EXPECT_EQ(ui.text(1734), L"7.5");
    ui.slide(1243, 0);
    EXPECT_EQ(ui.text(1736), L"0");
    ui.commandAndWait(1131);
    ASSERT_TRUE(waitUntil([&] { return ui.onScreen(1131) == kGreen; }));
    EXPECT_EQ(companion.close(), 0);
    const std::string file = companion.readProgramFile(L"Profils.txt");
    // The value is stored at close, as the third-from-last token group of the "last" line: fix on,
    // 0 ms freeze, 30720 raw.
    EXPECT_THAT(file, HasSubstr(" 1 0 30720.000000")) << file;  // on, 0 ms, 7.5 G
}

// Values no control can show (a hand-edited file) are held to the controls'
// ranges when applied: the sliders and labels show the clamped values, one
// log line names what was clamped, and "last" keeps the clamped values.
TEST_F(SettingsPages, PresetValuesOutsideEveryRangeAreClampedWhenApplied) {
    PresetText last{"last"};
    // Every channel gets the same out-of-range values, so whichever channel the page shows, the
    // clamping shows too.
    for (ChannelTokens& channel : last.channels) {
        channel.kickThreshold = 100000;
        channel.nativeKickPowerCoef = -5;
        channel.minShotDelay = 2147483647;
    }
    last.freezeDuration = -2147483647;
    last.acceleroMaxRaw = 1e30f;
    companion.writeProgramFile(L"Profils.txt", last.line() + "\n");
    start();
    // 100000 is held to the kick threshold's top, 100, and -5 to the multiplier's bottom, 0.
    EXPECT_EQ(ui.sliderPosition(114), 100);
    EXPECT_EQ(ui.text(147), L"100");
    EXPECT_EQ(ui.sliderPosition(122), 0);
    EXPECT_EQ(ui.text(164), L"0");
    showAdvanced();
    // Label 169 shows the delay between shots: INT_MAX is held to 50.
    EXPECT_EQ(ui.text(169), L"50");
    ui.commandAndWait(1453);
    ASSERT_TRUE(waitUntil([&] { return ui.visible(1243); }));
    // The freeze duration of -2147483647 is held to 0.
    EXPECT_EQ(ui.text(1736), L"0");
    EXPECT_THAT(companion.log(), HasSubstr("Presets : \"last\" has values out of range, clamped: Rifle Butt kick "
                                           "threshold 100000 -> 100, Rifle Butt delay between shots 2147483647 -> "
                                           "50, Rifle Butt native kick power multiplier -5 -> 0, "));
    EXPECT_EQ(companion.close(), 0);
    const std::string file = companion.readProgramFile(L"Profils.txt");
    // The file's first record starts with the clamped threshold, so "last" was rewritten with the
    // clamped values rather than the file's.
    EXPECT_THAT(file, HasSubstr("last 100 "));
    // 1e30 raw is held to 30720.
    EXPECT_THAT(file, HasSubstr(" 0 0 30720.000000")) << "fix off, 0 ms, 7.5 G";
}

// Painting refreshes the sliders without taking the keyboard focus: a name
// typed after choosing "<new>" still goes into the preset selector.
TEST_F(SettingsPages, RepaintingLeavesTheFocusInThePresetSelector) {
    start();
    // The last item is "<new>", which leaves the selector's text field to type into.
    ui.pick(125, ui.itemCount(125) - 1);
    HWND window = companion.window();
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info));
    HWND focused = info.hwndFocus;
    // The focus may sit on the selector itself or on a child of it, such as its edit field.
    ASSERT_TRUE(focused == ui.control(125) || GetParent(focused) == ui.control(125));
    // RDW_UPDATENOW with RDW_ALLCHILDREN makes every control paint before RedrawWindow returns, so
    // the Sleep only covers follow-up messages.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info));
    EXPECT_EQ(info.hwndFocus, focused);
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(SettingsPages, ControlsScaleWithTheWindow) {
    start();
    HWND window = companion.window();
    // 2320 x 1548 is twice the sizes in page1's table, so every expected rectangle is the design
    // value doubled.
    SetWindowPos(window, nullptr, 0, 0, 2320, 1548, SWP_NOZORDER | SWP_NOMOVE);
    struct Design {
        int id, x, y, width, height;
    };
    const Design page1[] = {{114, 480, 295, 235, 20},   {147, 690, 275, 25, 20},  {101, 90, 160, 250, 40},
                            {170, 190, 380, 240, 20},   {102, 190, 420, 240, 20}, {136, 305, 50, 130, 35},
                            {125, 900, 620, 140, 1000}, {1452, 53, 10, 170, 20}};
    RECT outer{};
    GetWindowRect(window, &outer);
    ASSERT_EQ(outer.right - outer.left, 2320);
    ASSERT_EQ(outer.bottom - outer.top, 1548);
    for (const Design& d : page1) {
        // Polled for up to 5 s, because the controls may be moved after SetWindowPos has returned.
        ASSERT_TRUE(waitUntil([&] {
            RECT r{};
            GetWindowRect(ui.control(d.id), &r);
            // The RECT is converted as two POINTs from screen coordinates into the window's client
            // coordinates, the space the design values are given in.
            MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
            // For selector 125 the height is not compared, only its position and width.
            return r.left == 2 * d.x && r.top == 2 * d.y && r.right - r.left == 2 * d.width &&
                   (d.id == 125 || r.bottom - r.top == 2 * d.height);
        })) << "control "
            << d.id;
    }
    EXPECT_EQ(companion.close(), 0);
}
