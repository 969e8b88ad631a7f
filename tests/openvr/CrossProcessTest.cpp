// The fake runtime steered from this process while another process (as the
// companion would be) talks to it through openvr_api.dll.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "FakeVrRuntime.h"
#include "OpenVrAbi.h"
#include "ProgramRun.h"

namespace {

// Runs openvr_probe.exe (inheriting our environment) and returns its
// output without carriage returns.
std::string runProbe(DWORD* exitCode) {
    ProgramRun run = runProgram(fake_vr::programFolder() + L"openvr_probe.exe", L"");
    *exitCode = static_cast<DWORD>(run.exitCode);
    // Carriage returns are dropped so the expected strings below can be written with plain \n line
    // ends.
    std::string clean;
    for (char ch : run.output)
        if (ch != '\r') clean += ch;
    return clean;
}

}  // namespace

TEST(OpenVrCrossProcess, AnotherProcessSeesTheInjectedRuntime) {
    fake_vr::FakeVrRuntime runtime;
    // The first session start fails once with HmdNotFound, so the first probe prints error 108
    // with token 0 and exits with 1; the second probe then connects.
    runtime.failInit(vr::VRInitError_Init_HmdNotFound, 1);
    // Both events are queued before either probe runs; the first probe stops after its failed
    // init, so the second reads both, in push order, with amplitude and duration printed to three
    // decimals.
    ASSERT_TRUE(runtime.pushHaptic(1, vr::TrackedControllerRole_LeftHand, 0.25f, 0.5f));
    ASSERT_TRUE(runtime.pushHaptic(2, vr::TrackedControllerRole_RightHand, 1.0f, 0.0f));

    DWORD exitCode = 99;
    EXPECT_EQ(runProbe(&exitCode), "installed 1\nhmd 1\ninit 108 0\n");
    EXPECT_EQ(exitCode, 1u);

    EXPECT_EQ(runProbe(&exitCode),
              "installed 1\nhmd 1\ninit 0 1\nvalid 1\n"
              "event 1700 1 1 0.250 0.500\n"
              "event 1700 2 2 1.000 0.000\n");
    EXPECT_EQ(exitCode, 0u);
    // The second probe's shutdown reached the runtime's cleanup once, closed the session and left
    // the event tail at 2, past both events.
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::cleanupCalls), 1);
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::sessionActive), 0);
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::eventTail), 2);
}

TEST(OpenVrCrossProcess, AnotherProcessSeesNoRuntimeWithoutARegistry) {
    fake_vr::FakeVrRuntime runtime;
    runtime.useNoPathRegistry();
    DWORD exitCode = 99;
    EXPECT_EQ(runProbe(&exitCode), "installed 0\nhmd 0\ninit 110 0\n");
    // Without a registry the probe never gets as far as the runtime's factory, so its counter
    // stays 0.
    EXPECT_EQ(runtime.counter(&fake_vr::ControlBlock::factoryCalls), 0);
}
