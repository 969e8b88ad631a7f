// The control block a test shares with the fake runtime client
// (fake_vrclient.dll, installed as <runtime>\bin\vrclient.dll). It lives in
// a named file mapping, so a test steers the runtime seen by any process
// that loads the fake: its own, or the companion it started. The fake learns
// the mapping's name from <runtime>\bin\fake_runtime.txt.
#pragma once

#include <windows.h>

#include <cstdint>

#include "OpenVrAbi.h"

namespace fake_vr {

constexpr uint32_t kControlMagic = 0x52564B46;  // "FKVR"
constexpr uint32_t kControlLayout = 3;
constexpr uint32_t kEventCapacity = 256;
constexpr const wchar_t* kMappingNameFile = L"fake_runtime.txt";

constexpr uint32_t kMaxApplications = 16;

// Which applications interfaces the fake serves (a mask; 0 = none).
enum ApplicationsVersions : LONG {
    kServes006 = 1,
    kServes007 = 2,
    kServes008 = 4,
    kServesAllApplications = 7,
};

// One entry of the runtime's application list: registered through a
// manifest, or a game the test made up.
struct FakeApplication {
    LONG used;
    LONG autoLaunch;
    LONG processId;  // 0: not running
    char key[128];
    char name[64];
    char workingDirectory[260];
    char manifestPath[260];  // empty for a test's game
};

// Factory behaviour, for the "runtime client is broken" paths.
enum FactoryMode : LONG {
    kFactoryServes = 0,
    kFactoryReturnsNull = 1,
};

struct ControlBlock {
    uint32_t magic;
    uint32_t layout;

    // Set by the test.
    volatile LONG hmdPresent;                            // BIsHmdPresent
    volatile LONG initError;                             // what Init returns while initFailuresLeft != 0
    volatile LONG initFailuresLeft;                      // counts down on each failed Init; negative = fail forever
    volatile LONG factoryMode;                           // FactoryMode
    volatile LONG roles[vr::k_unMaxTrackedDeviceCount];  // ETrackedControllerRole per device index

    // Seen by the fake.
    volatile LONG factoryCalls;
    volatile LONG initCalls;
    volatile LONG cleanupCalls;
    volatile LONG hmdPresentCalls;
    volatile LONG pollCalls;
    volatile LONG lastApplicationType;
    volatile LONG lastPollSize;
    volatile LONG sessionActive;        // 1 between a successful Init and Cleanup
    volatile LONG callsOutsideSession;  // interface calls made while no session was active
    volatile LONG pollDelayMs;          // set by the test: PollNextEvent takes this long
    volatile LONG callsInProgress;
    volatile LONG cleanupsDuringCalls;   // Cleanup while a PollNextEvent was still running
    volatile LONG acknowledgeQuitCalls;  // AcknowledgeQuit_Exiting (system slot 45)
    volatile LONG quitAcknowledged;      // 1 from an acknowledgement to the next successful Init
    volatile LONG callsAfterQuit;        // interface calls made after the acknowledgement, before Cleanup

    // The applications interface. The list is guarded by applicationsLock
    // (a spin lock: 0 free, 1 taken), taken by the fake and by the test.
    volatile LONG applicationsVersions;  // set by the test: ApplicationsVersions
    volatile LONG sceneProcessId;        // set by the test: GetCurrentSceneProcessId
    volatile LONG addManifestCalls;
    volatile LONG removeManifestCalls;
    volatile LONG setAutoLaunchCalls;
    volatile LONG sceneProcessIdCalls;
    volatile LONG lastApplicationsVersion;  // 6, 7 or 8: the version last handed out
    volatile LONG applicationsLock;
    FakeApplication applications[kMaxApplications];

    // Events for PollNextEvent: the test appends at eventHead, the fake
    // takes from eventTail. Both only grow; slot = index % kEventCapacity.
    volatile LONG eventHead;
    volatile LONG eventTail;
    vr::VREvent_t events[kEventCapacity];
};

}  // namespace fake_vr
