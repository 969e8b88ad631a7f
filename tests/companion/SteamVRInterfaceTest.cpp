#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "CompanionTestSupport.h"
#include "FakeVrRuntime.h"
#include "devices/DeviceLibrary.h"
#include "devices/OutputChannel.h"
#include "settings/StartValues.h"
#include "steamvr/SteamVRInterface.h"

using ::testing::HasSubstr;

namespace {

void listenToHaptics(bool on) { steamVRInterface().setHapticsListening(on); }
FunctionListener<bool> hapticsSwitch(listenToHaptics);

// The runtime client in this process (each test runs in a process of its
// own, so each gets a fresh client) against the fake runtime.
class SteamVRInterfaceTest : public CompanionTest {
protected:
    void SetUp() override {
        useConfig("research_interval_ms 0\n");
        CompanionTest::SetUp();
        applyStartValuesToAllChannels();
        selectTargetedChannel(0);  // "All"
        backwardCompatibilityChanges().setListener(&hapticsSwitch);
        runtime.setHmdPresent(true);
    }
    void TearDown() override {
        steamVRInterface().shutdownRuntime();
        backwardCompatibilityChanges().setListener(nullptr);
        CompanionTest::TearDown();
    }

    LONG initCalls() { return runtime.counter(&fake_vr::ControlBlock::initCalls); }
    LONG hmdPresentCalls() { return runtime.counter(&fake_vr::ControlBlock::hmdPresentCalls); }
    bool sessionActive() { return runtime.counter(&fake_vr::ControlBlock::sessionActive) != 0; }

    fake_vr::FakeVrRuntime runtime;
};

}  // namespace

TEST_F(SteamVRInterfaceTest, NoThreadUntilAChannelTakesVibrations) {
    steamVRInterface();
    EXPECT_FALSE(steamVRInterface().pollThreadStarted());
    outputChannel(6).setBackwardCompatibility(true);
    EXPECT_TRUE(steamVRInterface().pollThreadStarted());
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }));
}

TEST_F(SteamVRInterfaceTest, LastFlagOffDisconnectsAtOnceAndOneFlagOnReconnects) {
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }));
    outputChannel(6).setBackwardCompatibility(false);
    EXPECT_FALSE(sessionActive()) << "shut down before the setter returns";
    LONG before = initCalls();
    Sleep(1200);
    EXPECT_EQ(initCalls(), before) << "no reconnection while no channel listens";
    outputChannel(6).setBackwardCompatibility(true);
    ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }));
    EXPECT_LT(GetTickCount64() - start, 2500u);
}

TEST_F(SteamVRInterfaceTest, AFailureAfterASuccessIsReportedAgain) {
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }));
    runtime.failInit(vr::VRInitError_Init_HmdNotFound, -1);
    outputChannel(6).setBackwardCompatibility(false);
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return companionLog().find("Unable to init VR runtime") != std::string::npos; }));
    runtime.failInit(vr::VRInitError_None, 0);
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }));
    // The session is up a moment before its line reaches the log.
    const std::string successLine = "OpenVR : VR runtime successfully initialized\n";
    const std::string failureLine = "OpenVR : Unable to init VR runtime : ";
    ASSERT_TRUE(waitFor([&] {
        const std::string log = companionLog();
        const size_t failure = log.find(failureLine);
        return failure != std::string::npos && log.find(successLine, failure) != std::string::npos;
    })) << companionLog();
    const std::string log = companionLog();
    EXPECT_LT(log.find(successLine), log.find(failureLine));
}

TEST_F(SteamVRInterfaceTest, TogglingQuicklyWhileEventsFlowNeverUsesAClosedClient) {
    runtime.control().pollDelayMs = 2;
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }));
    std::atomic<bool> done{false};
    std::thread game([&] {
        while (!done) {
            runtime.pushHaptic(2, vr::TrackedControllerRole_RightHand, 0.1f, 0.01f);  // below every threshold
            Sleep(0);
        }
    });
    for (int i = 0; i < 300; ++i) {
        outputChannel(6).setBackwardCompatibility(i % 2 == 1);
        Sleep(i % 7);
    }
    done = true;
    game.join();
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::callsOutsideSession), 0);
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::cleanupsDuringCalls), 0);
    EXPECT_GT(runtime.counter(&fake_vr::ControlBlock::pollCalls), 0);
}

// No runtime installed, or no headset: only the cheap questions, every 2 s,
// and never an init until both say yes; then it connects by itself.
TEST_F(SteamVRInterfaceTest, ARuntimeOrAHeadsetThatArrivesLaterIsConnected) {
    runtime.useNoPathRegistry();
    runtime.setHmdPresent(false);
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return steamVRInterface().state() == vr_runtime::State::NotRunning; }));
    Sleep(300);
    runtime.useOverrides(runtime.root());  // the runtime is installed now
    ASSERT_TRUE(waitFor([&] { return steamVRInterface().state() == vr_runtime::State::WaitingForHeadset; }, 3000));
    const LONG asked = hmdPresentCalls();
    Sleep(4500);
    EXPECT_GE(hmdPresentCalls() - asked, 1);
    EXPECT_LE(hmdPresentCalls() - asked, 3) << "about one look every 2 s";
    EXPECT_EQ(initCalls(), 0);

    runtime.setHmdPresent(true);
    ULONGLONG turnedOn = GetTickCount64();
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }, 3000));
    EXPECT_LT(GetTickCount64() - turnedOn, 2600u);
    // The state follows the session on the client's thread, a moment later.
    EXPECT_TRUE(waitFor([&] { return steamVRInterface().state() == vr_runtime::State::Connected; }));
    EXPECT_EQ(initCalls(), 1);
    std::string log = companionLog();
    EXPECT_THAT(log, HasSubstr("VR runtime : not running, looking for it every 2 s\n"));
    EXPECT_THAT(log, HasSubstr("VR runtime : no headset present, looking again every 2 s\n"));
    EXPECT_THAT(log, HasSubstr("VR runtime : connected\n"));
    EXPECT_EQ(log.find("Unable to init VR runtime"), std::string::npos);

    runtime.pushHaptic(3, vr::TrackedControllerRole_LeftHand, 1.0f, 0.05f);
    EXPECT_TRUE(waitFor([&] { return !callsStartingWith("KickChannel(").empty(); }));
}

// The quit notice: acknowledged (slot 45) and the client shut down within a
// second, never used again; while the runtime is away at most one init every
// 2 s; back within 5 s of its return, and vibrations flow again.
TEST_F(SteamVRInterfaceTest, ARuntimeThatQuitsIsLetGoAndFollowedBackWhenItReturns) {
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }));
    const LONG cleanupsBefore = runtime.counter(&fake_vr::ControlBlock::cleanupCalls);

    // The runtime quits: its client refuses every init until it is back.
    runtime.failInit(vr::VRInitError_Init_HmdNotFound, -1);
    ULONGLONG notice = GetTickCount64();
    runtime.pushQuit(GetCurrentProcessId());
    ASSERT_TRUE(waitFor([&] { return !sessionActive(); }, 2000));
    EXPECT_LT(GetTickCount64() - notice, 1000u);
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::acknowledgeQuitCalls), 1);
    EXPECT_GT(runtime.counter(&fake_vr::ControlBlock::cleanupCalls), cleanupsBefore);
    EXPECT_EQ(steamVRInterface().state(), vr_runtime::State::NotRunning);

    const LONG initsBefore = initCalls();
    Sleep(6500);
    const LONG initsWhileAway = initCalls() - initsBefore;
    EXPECT_GE(initsWhileAway, 2);
    EXPECT_LE(initsWhileAway, 4) << "no init storm while the runtime is away";
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::callsAfterQuit), 0);
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::callsOutsideSession), 0);

    runtime.failInit(vr::VRInitError_None, 0);  // back
    ULONGLONG back = GetTickCount64();
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }, 6000));
    EXPECT_LT(GetTickCount64() - back, 5000u);
    // The state follows the session on the client's thread, a moment later.
    EXPECT_TRUE(waitFor([&] { return steamVRInterface().state() == vr_runtime::State::Connected; }));
    runtime.pushHaptic(3, vr::TrackedControllerRole_LeftHand, 1.0f, 0.05f);
    EXPECT_TRUE(waitFor([&] { return !callsStartingWith("KickChannel(").empty(); }));
    EXPECT_THAT(companionLog(), HasSubstr("VR runtime : quit notice (process " + std::to_string(GetCurrentProcessId()) +
                                          "): acknowledged, client shut down\n"));
}

// The runtime's client library going away leaves the companion running and
// its other outputs working: it cannot be asked for a headset, so no
// connection is attempted, and the line says so once.
TEST_F(SteamVRInterfaceTest, ARuntimeThatDisappearsLeavesEverythingElseWorking) {
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }));
    outputChannel(6).setBackwardCompatibility(false);
    runtime.removeClientLibrary();
    const LONG inits = initCalls();
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return steamVRInterface().state() == vr_runtime::State::WaitingForHeadset; }));
    Sleep(2200);  // another look, silent
    std::string log = companionLog();
    const std::string line = "VR runtime : no headset present";
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
    EXPECT_EQ(initCalls(), inits);
    deviceLibrary().kick(200, 3);
    EXPECT_EQ(callsStartingWith("KickChannel(200, 3)").size(), 1u);
}
