#include <gmock/gmock.h>

#include "CompanionProcess.h"
#include "FakeVrRuntime.h"
#include "PresetText.h"
#include "WindowDriver.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr int kStatusLine = 1745;
const std::wstring kOff = L"VR runtime: off (no channel listens to VR vibrations)";
const std::wstring kNotRunning = L"VR runtime: not running (looking for it every 2 s)";
const std::wstring kWaitingForHeadset = L"VR runtime: waiting for a headset";
const std::wstring kConnected = L"VR runtime: connected, VR vibrations become kicks and rumbles";

// The companion with a "last" preset that puts the "All" channel (targeted
// after start-up) into backward compatibility, against a fake VR runtime.
class VrHaptics : public ::testing::Test {
protected:
    bool waitForStatus(const std::wstring& text, DWORD timeoutMs = 5000) const {
        return companion.waitFor([&] { return WindowDriver(companion).text(kStatusLine) == text; }, timeoutMs);
    }

    bool startListening() {
        PresetText last{"last"};
        last.channels[6].backwardCompatibility = 1;
        companion.writeProgramFile(L"Profils.txt", last.line());
        return companion.start();
    }

    fake_vr::FakeVrRuntime runtime;  // before the companion: it inherits the runtime's environment
    CompanionProcess companion;
};

}  // namespace

TEST_F(VrHaptics, ControllerVibrationsBecomeKicksAndRumbles) {
    runtime.setHmdPresent(true);
    ASSERT_TRUE(startListening());
    ASSERT_TRUE(companion.waitForLog("OpenVR : VR runtime successfully initialized\n"));
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::lastApplicationType), vr::VRApplication_Utility);

    runtime.pushHaptic(3, vr::TrackedControllerRole_LeftHand, 1.0f, 0.05f);
    ASSERT_TRUE(companion.waitForOutputs(2))
        << companion.log() << "polls " << runtime.counter(&fake_vr::ControlBlock::pollCalls);
    EXPECT_THAT(companion.outputs(), ElementsAre("KickChannel(127, 0)", "RumbleChannel(255, 0.05, 0)"));
    EXPECT_THAT(companion.settledLog(), HasSubstr("OpenVR : Commande re\xE7ue de Steam : controller = 1 ; puissance = "
                                                  "255.000000 ; dur\xE9\x65 = 0.050000\n"));
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::lastPollSize), 48);

    // A tracker's vibration and a weak one: logged, nothing sent.
    Sleep(20);  // past the channel's minimum delay
    runtime.pushHaptic(5, 3, 1.0f, 0.05f);
    runtime.pushHaptic(4, vr::TrackedControllerRole_RightHand, 0.4f, 0.05f);
    ASSERT_TRUE(companion.waitForLog("controller = 2 ; puissance = 102.000000"));
    EXPECT_THAT(companion.settledLog(), HasSubstr("controller = 3 ; puissance = 255.000000"));
    EXPECT_EQ(companion.outputs().size(), 2u);
    EXPECT_EQ(companion.close(), 0);
}

// A named channel targeted through the window: every named channel in
// backward compatibility turns the vibration into outputs with its own
// settings, and a channel switched on in the window joins them.
TEST_F(VrHaptics, NamedChannelsEachUseTheirOwnSettings) {
    runtime.setHmdPresent(true);
    PresetText last{"last"};
    last.channels[0].backwardCompatibility = 1;  // "Rifle Butt", code 2: full kick power
    last.channels[0].kickPower = 100;
    last.channels[2].backwardCompatibility = 1;  // "Pistol 1", code 4: no rumble from the left hand
    last.channels[2].leftAsRumble = 0;
    companion.writeProgramFile(L"Profils.txt", last.line());
    ASSERT_TRUE(companion.start());
    ASSERT_TRUE(companion.waitForLog("OpenVR : VR runtime successfully initialized\n"));
    WindowDriver ui(companion);
    auto vibrate = [&] {
        const size_t before = companion.outputs().size();
        runtime.pushHaptic(3, vr::TrackedControllerRole_LeftHand, 1.0f, 0.05f);
        Sleep(400);
        std::vector<std::string> all = companion.outputs();
        return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    };
    EXPECT_THAT(vibrate(), ::testing::IsEmpty()) << "\"All\" is targeted and not in backward compatibility";

    ui.commandAndWait(1452);
    ui.pick(126, 1);
    EXPECT_THAT(vibrate(), ElementsAre("KickChannel(255, 2)", "RumbleChannel(255, 0.05, 2)", "KickChannel(127, 4)"));

    ui.pick(126, 4);  // "Pistol 2", code 5: switched on in the window
    ui.commandAndWait(101);
    Sleep(30);  // past the channels' minimum delay
    EXPECT_THAT(vibrate(), ElementsAre("KickChannel(255, 2)", "RumbleChannel(255, 0.05, 2)", "KickChannel(127, 4)",
                                       "KickChannel(127, 5)", "RumbleChannel(255, 0.05, 5)"));
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(VrHaptics, WithoutARuntimeNothingIsAttemptedAndTheLineSaysSo) {
    runtime.useNoPathRegistry();
    ASSERT_TRUE(startListening());
    ASSERT_TRUE(waitForStatus(kNotRunning));
    Sleep(1500);
    runtime.pushHaptic(3, vr::TrackedControllerRole_LeftHand, 1.0f, 0.05f);
    Sleep(300);
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::initCalls), 0);
    EXPECT_THAT(companion.outputs(), IsEmpty());
    EXPECT_THAT(companion.settledLog(), Not(HasSubstr("OpenVR :")));
    EXPECT_EQ(companion.close(), 0);
}

// Users start the companion before the headset, or with Windows: a headset
// turned on later is connected; the runtime quitting is acknowledged and let
// go at once, and a runtime started again is connected again. The page's
// line follows every step.
TEST_F(VrHaptics, AHeadsetTurnedOnLaterAndARuntimeRestartedAreFollowed) {
    runtime.setHmdPresent(false);
    ASSERT_TRUE(startListening());
    ASSERT_TRUE(waitForStatus(kWaitingForHeadset));
    Sleep(2500);
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::initCalls), 0);
    EXPECT_THAT(companion.settledLog(), Not(HasSubstr("OpenVR :")));

    runtime.setHmdPresent(true);
    ASSERT_TRUE(companion.waitForLog("OpenVR : VR runtime successfully initialized\n", 4000));
    ASSERT_TRUE(waitForStatus(kConnected));
    runtime.pushHaptic(3, vr::TrackedControllerRole_LeftHand, 1.0f, 0.05f);
    ASSERT_TRUE(companion.waitForOutputs(2));

    // The runtime quits; until it is back, its client refuses to start.
    runtime.failInit(vr::VRInitError_Init_HmdNotFound, -1);
    const LONG cleanups = runtime.counter(&fake_vr::ControlBlock::cleanupCalls);
    const ULONGLONG notice = GetTickCount64();
    runtime.pushQuit(GetProcessId(companion.process()), true);
    ASSERT_TRUE(
        companion.waitFor([&] { return runtime.counter(&fake_vr::ControlBlock::cleanupCalls) > cleanups; }, 2000));
    EXPECT_LT(GetTickCount64() - notice, 1000u) << "the runtime ends clients still loaded 5 s after its notice";
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::acknowledgeQuitCalls), 1);
    ASSERT_TRUE(waitForStatus(kNotRunning));
    const LONG inits = runtime.counter(&fake_vr::ControlBlock::initCalls);
    Sleep(4500);
    EXPECT_LE(runtime.counter(&fake_vr::ControlBlock::initCalls) - inits, 3) << "at most one init every 2 s";

    runtime.failInit(vr::VRInitError_None, 0);
    const ULONGLONG back = GetTickCount64();
    ASSERT_TRUE(waitForStatus(kConnected, 6000));
    EXPECT_LT(GetTickCount64() - back, 5000u);
    Sleep(20);  // past the channel's minimum delay
    runtime.pushHaptic(3, vr::TrackedControllerRole_LeftHand, 1.0f, 0.05f);
    EXPECT_TRUE(companion.waitForOutputs(4));
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::callsAfterQuit), 0);
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::callsOutsideSession), 0);
    EXPECT_THAT(companion.settledLog(),
                HasSubstr("VR runtime : quit notice (process " + std::to_string(GetProcessId(companion.process())) +
                          ", forced): acknowledged, client shut down\n"));
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(VrHaptics, WithNoChannelListeningTheLineSaysTheClientIsOff) {
    runtime.setHmdPresent(true);
    ASSERT_TRUE(companion.start());
    ASSERT_TRUE(waitForStatus(kOff));
    WindowDriver(companion).commandAndWait(101);  // "All" into backward compatibility
    ASSERT_TRUE(waitForStatus(kConnected));
    WindowDriver(companion).commandAndWait(101);
    ASSERT_TRUE(waitForStatus(kOff));
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::sessionActive), 0);
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(VrHaptics, InitFailuresAreReportedOnceAndRetriedEverySecond) {
    runtime.setHmdPresent(true);
    runtime.failInit(vr::VRInitError_Init_HmdNotFound, 3);
    ASSERT_TRUE(startListening());
    ASSERT_TRUE(companion.waitForLog("OpenVR : VR runtime successfully initialized\n", 15000));
    std::string log = companion.settledLog();
    std::string failure = "OpenVR : Unable to init VR runtime : ";
    size_t first = log.find(failure);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(failure, first + 1), std::string::npos) << "the failure line is printed once";
    EXPECT_LT(first, log.find("successfully initialized"));
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::initCalls), 4);
    EXPECT_EQ(companion.close(), 0);
}
