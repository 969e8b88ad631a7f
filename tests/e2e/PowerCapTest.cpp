// Each channel's "Maximum power" (page "CHANNELS BINDING", "Settings.txt"):
// every source of outputs -- native games, VR vibrations, the demo page and
// the channel's own test -- reaches the device library at most at the cap
// of the channel it is sent to, and unchanged on a channel without a cap.
#include <gmock/gmock.h>

#include <functional>

#include "CompanionProcess.h"
#include "FakeVrRuntime.h"
#include "NativeGameClient.h"
#include "PresetText.h"
#include "SimTestSupport.h"
#include "WindowDriver.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr int kAdvanced = 1452, kTargetSelector = 126, kChannelsTab = 144, kDemoTab = 137;
constexpr int kNameButton = 192, kCapSlider = 1460, kCapValue = 1470;
constexpr int kSingleShot = 130, kSniper = 132, kEnableKick = 109, kEnableRumble = 110, kDemoKick = 120,
              kDemoRumble = 121;

class PowerCap : public ::testing::Test {
protected:
    // "Rifle Butt" (code 2) capped at 100 by "Settings.txt"; "Rifle Bolt"
    // (code 3) without a cap. Both listen to VR vibrations with full kick
    // power and double the native games' powers.
    void startCapped(const std::string& settings = "maximum_power_rifle_butt = 100\r\n") {
        PresetText last{"last"};
        for (int slot : {0, 1}) {
            ChannelTokens& channel = last.channels[static_cast<size_t>(slot)];
            channel.backwardCompatibility = 1;
            channel.kickPower = 100;
            channel.nativeKickPowerCoef = channel.nativeRumblePowerCoef = 200;
        }
        companion.writeProgramFile(L"Profils.txt", last.line());
        companion.writeProgramFile(L"Settings.txt", settings);
        ASSERT_TRUE(companion.start());
        ui.commandAndWait(kAdvanced);
        ASSERT_TRUE(companion.waitFor([&] { return ui.visible(kTargetSelector); }, 5000));
    }
    // The outputs that `act` makes, once `count` of them have arrived.
    std::vector<std::string> outputsOf(const std::function<void()>& act, size_t count) {
        const size_t before = companion.outputs().size();
        act();
        EXPECT_TRUE(companion.waitForOutputs(before + count, 5000));
        Sleep(150);  // nothing more comes
        const std::vector<std::string> all = companion.outputs();
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    }
    void connectGame() {
        ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
        ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    }
    // Clicks a column's channel name button (its channel test).
    void testChannel(int column) {
        HWND button = nullptr;
        for (HWND child = FindWindowExW(companion.window(), nullptr, nullptr, nullptr); child;
             child = FindWindowExW(companion.window(), child, nullptr, nullptr)) {
            if (GetDlgCtrlID(child) != kNameButton) continue;
            RECT r{};
            GetWindowRect(child, &r);
            MapWindowPoints(HWND_DESKTOP, companion.window(), reinterpret_cast<POINT*>(&r), 2);
            if (r.left == 190 * column + 20) button = child;
        }
        ASSERT_NE(button, nullptr);
        DWORD_PTR result = 0;
        SendMessageTimeoutW(companion.window(), WM_COMMAND, MAKEWPARAM(kNameButton, BN_CLICKED),
                            reinterpret_cast<LPARAM>(button), SMTO_BLOCK, 10000, &result);
    }

    fake_vr::FakeVrRuntime runtime;  // before the companion: it inherits the runtime's environment
    CompanionProcess companion;
    WindowDriver ui{companion};
    NativeGameClient game;
};

}  // namespace

TEST_F(PowerCap, EverySourceIsBoundByTheCapOfTheChannelItReaches) {
    runtime.setHmdPresent(true);
    ASSERT_NO_FATAL_FAILURE(startCapped());
    ASSERT_NO_FATAL_FAILURE(connectGame());
    ASSERT_TRUE(companion.waitForLog("OpenVR : VR runtime successfully initialized\n"));
    EXPECT_THAT(companion.settledLog(), HasSubstr("Channels : Rifle Butt : maximum power 100\n"));

    auto target = [&](int row) { ui.pick(kTargetSelector, row); };  // 0 "All", 1 "Rifle Butt", 2 "Rifle Bolt"
    auto showDemo = [&] {
        ui.commandAndWait(kDemoTab);
        ui.slide(kDemoKick, 100);
        ui.slide(kDemoRumble, 100);
    };
    auto demoSwitch = [&](int id) { ui.commandAndWait(id); };
    struct Source {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> sent;
    };
    const Source sources[] = {
        // Native games, "Rifle Butt" targeted: a kick to both rifles and a
        // rumble to every named channel; the rifles double the powers.
        {"native kick",
         [&] { target(1), game.send(NativeGameClient::kickText(200)); },
         {"KickChannel(100, 2)", "KickChannel(255, 3)"}},
        {"native rumble",
         [&] { game.send(NativeGameClient::rumbleText(200, 50)); },
         {"RumbleChannel(100, 0.05, 2)", "RumbleChannel(255, 0.05, 3)", "RumbleChannel(200, 0.05, 4)",
          "RumbleChannel(200, 0.05, 5)", "RumbleChannel(200, 0.05, 6)", "RumbleChannel(200, 0.05, 7)"}},
        // VR vibrations: a full one is a kick and a rumble on each rifle.
        {"VR kick and rumble",
         [&] { runtime.pushHaptic(3, vr::TrackedControllerRole_LeftHand, 1.0f, 0.05f); },
         {"KickChannel(100, 2)", "RumbleChannel(100, 0.05, 2)", "KickChannel(255, 3)", "RumbleChannel(255, 0.05, 3)"}},
        // The demo page, on the targeted channel.
        {"demo shot", [&] { showDemo(), ui.commandAndWait(kSingleShot); }, {"ShotChannel(100, 100, 0.1, 2)"}},
        {"demo sniper", [&] { ui.commandAndWait(kSniper); }, {"ShotChannel(100, 100, 0.25, 2)"}},
        {"demo kick", [&] { demoSwitch(kEnableRumble), ui.commandAndWait(kSingleShot); }, {"KickChannel(100, 2)"}},
        {"demo rumble",
         [&] { demoSwitch(kEnableRumble), demoSwitch(kEnableKick), ui.commandAndWait(kSingleShot); },
         {"RumbleChannel(100, 0.1, 2)"}},
        {"demo uncapped",
         [&] { target(2), demoSwitch(kEnableKick), ui.commandAndWait(kSniper); },
         {"ShotChannel(255, 255, 0.25, 3)"}},
        // The channels' own tests on the CHANNELS BINDING page.
        {"channel test", [&] { ui.commandAndWait(kChannelsTab), testChannel(0); }, {"RumbleChannel(100, 1.0, 2)"}},
        {"channel test uncapped", [&] { testChannel(1); }, {"RumbleChannel(204, 1.0, 3)"}},
        // "All" reaches every device at once: the lowest cap holds.
        {"native to All", [&] { target(0), game.send(NativeGameClient::kickText(200)); }, {"KickChannel(100, 0)"}},
        {"demo to All",
         [&] { ui.commandAndWait(kDemoTab), ui.commandAndWait(kSniper); },
         {"ShotChannel(100, 100, 0.25, 0)"}},
    };
    for (const Source& source : sources)
        EXPECT_THAT(outputsOf(source.act, source.sent.size()), ElementsAreArray(source.sent)) << source.what;
    // The log says what was sent.
    EXPECT_THAT(companion.settledLog(), Not(HasSubstr("Talonix : kick : power = 200")));
    EXPECT_EQ(companion.close(), 0);
}

// The page's slider: a cap holds from the move on and is kept in
// "Settings.txt" beside what the file already held; the keyboard moves it.
TEST_F(PowerCap, TheSliderCapsAtOnceAndIsSaved) {
    ASSERT_NO_FATAL_FAILURE(startCapped("# mine\r\nmaximum_power_vest = 400\r\n"));
    EXPECT_THAT(companion.settledLog(),
                HasSubstr("Settings : Settings.txt line 2: maximum_power_vest is 400, beyond 0..255: 255 holds\n"));
    ui.commandAndWait(kChannelsTab);
    ASSERT_TRUE(companion.waitFor([&] { return ui.visible(kCapSlider + 1); }, 5000));
    EXPECT_EQ(ui.sliderPosition(kCapSlider), 255);
    EXPECT_EQ(ui.text(kCapValue + 5), L"255");

    ui.slide(kCapSlider + 1, 50);  // "Rifle Bolt"
    EXPECT_EQ(ui.text(kCapValue + 1), L"50");
    EXPECT_THAT(outputsOf([&] { testChannel(1); }, 1), ElementsAre("RumbleChannel(50, 1.0, 3)"));
    EXPECT_EQ(companion.readProgramFile(L"Settings.txt"),
              "minimise_to_tray = 0\r\nmaximum_power_rifle_bolt = 50\r\n# mine\r\n");

    // Focused, the slider takes the arrow keys; the file follows.
    HWND slider = ui.control(kCapSlider + 1);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(slider, WM_KEYDOWN, VK_LEFT, 0, SMTO_BLOCK, 5000, &result);
    SendMessageTimeoutW(slider, WM_KEYUP, VK_LEFT, 0, SMTO_BLOCK, 5000, &result);
    EXPECT_EQ(ui.text(kCapValue + 1), L"49");
    EXPECT_THAT(companion.readProgramFile(L"Settings.txt"), HasSubstr("maximum_power_rifle_bolt = 49\r\n"));
    EXPECT_THAT(companion.settledLog(), HasSubstr("Channels : Rifle Bolt : maximum power 49\n"));

    ui.slide(kCapSlider + 1, 255);  // back to no cap: the line goes
    EXPECT_THAT(outputsOf([&] { testChannel(1); }, 1), ElementsAre("RumbleChannel(204, 1.0, 3)"));
    EXPECT_EQ(companion.readProgramFile(L"Settings.txt"), "minimise_to_tray = 0\r\n# mine\r\n");
    EXPECT_EQ(companion.close(), 0);
}
