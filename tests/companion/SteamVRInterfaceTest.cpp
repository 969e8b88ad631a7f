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

// The runtime client in this process (each test runs in a process of its
// own, so each gets a fresh client) against the fake runtime.
class SteamVRInterfaceTest : public CompanionTest {
protected:
    void SetUp() override {
        useConfig("research_interval_ms 0\n");
        CompanionTest::SetUp();
        applyStartValuesToAllChannels();
        selectTargetedChannel(0);  // "All"
        setBackwardCompatibilityListener(listenToHaptics);
        runtime.setHmdPresent(true);
    }
    void TearDown() override {
        steamVRInterface().shutdownRuntime();
        setBackwardCompatibilityListener(nullptr);
        CompanionTest::TearDown();
    }

    LONG initCalls() { return runtime.counter(&fake_vr::ControlBlock::initCalls); }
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
    std::string log = companionLog();
    size_t success = log.find("OpenVR : VR runtime successfully initialized\n");
    size_t failure = log.find("OpenVR : Unable to init VR runtime : ");
    size_t again = log.find("OpenVR : VR runtime successfully initialized\n", failure);
    EXPECT_LT(success, failure);
    EXPECT_NE(again, std::string::npos);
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

TEST_F(SteamVRInterfaceTest, WithoutARuntimeTheThreadEndsAndNeverStartsAgain) {
    runtime.useNoPathRegistry();
    outputChannel(6).setBackwardCompatibility(true);
    EXPECT_TRUE(steamVRInterface().pollThreadStarted());
    Sleep(300);
    outputChannel(6).setBackwardCompatibility(false);
    runtime.useOverrides(runtime.root());  // the runtime is there now: too late for this process
    outputChannel(6).setBackwardCompatibility(true);
    Sleep(1500);
    EXPECT_EQ(initCalls(), 0);
    EXPECT_EQ(companionLog().find("OpenVR :"), std::string::npos);
}

// The runtime's client library going away leaves the companion running and
// its other outputs working: a reconnection just fails and says so once.
TEST_F(SteamVRInterfaceTest, ARuntimeThatDisappearsLeavesEverythingElseWorking) {
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return sessionActive(); }));
    outputChannel(6).setBackwardCompatibility(false);
    runtime.removeClientLibrary();
    outputChannel(6).setBackwardCompatibility(true);
    ASSERT_TRUE(waitFor([&] { return companionLog().find("Unable to init VR runtime") != std::string::npos; }));
    Sleep(2200);  // two more attempts, silent
    std::string log = companionLog();
    EXPECT_EQ(log.find("Unable to init VR runtime", log.find("Unable to init VR runtime") + 1), std::string::npos);
    deviceLibrary().kick(200, 3);
    EXPECT_EQ(callsStartingWith("KickChannel(200, 3)").size(), 1u);
}
