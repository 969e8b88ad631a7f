// Our openvr_api.dll, driven through its exports against the fake runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "FakeVrRuntime.h"
#include "OpenVrAbi.h"

using fake_vr::ControlBlock;
using fake_vr::FakeVrRuntime;

namespace {

// Each test gets a fresh FakeVrRuntime, and TearDown shuts down any session before destroying it.
// init starts a utility session and returns its token; initSystem also fetches IVRSystem_019 and
// gives nullptr if either step reports an error.
class OpenVrClient : public ::testing::Test {
protected:
    void SetUp() override { runtime = std::make_unique<FakeVrRuntime>(); }
    void TearDown() override {
        VR_ShutdownInternal();  // unloads the fake before its folder goes
        runtime.reset();
    }

    uint32_t init(vr::EVRInitError* error) { return VR_InitInternal2(error, vr::VRApplication_Utility, nullptr); }

    vr::IVRSystem_019* initSystem() {
        vr::EVRInitError error = vr::VRInitError_Unknown;
        // A zero token or any error counts as failure, so callers can simply compare the result
        // with nullptr.
        if (init(&error) == 0 || error != vr::VRInitError_None) return nullptr;
        auto* system = static_cast<vr::IVRSystem_019*>(VR_GetGenericInterface(vr::IVRSystem_Version, &error));
        return error == vr::VRInitError_None ? system : nullptr;
    }

    std::unique_ptr<FakeVrRuntime> runtime;
};

// One lookup case: arrange changes the fresh runtime's setup, installed is what
// VR_IsRuntimeInstalled must answer afterwards, and initError is what init must report.
struct LookupCase {
    const char* name;
    std::function<void(FakeVrRuntime&)> arrange;
    bool installed;
    vr::EVRInitError initError;
};

TEST_F(OpenVrClient, FindsTheRuntimeThroughTheRegistryAndTheOverrides) {
    // The first case, with nothing arranged, is found through the overrides alone. An unreadable
    // registry gives PathRegistryNotFound. A registry that names no usable first runtime gives
    // InstallationNotFound, because only the first entry is read, even when the second would work.
    // A byte order mark and a trailing backslash are accepted.
    const LookupCase cases[] = {
        {"all three overrides, no registry file", [](FakeVrRuntime&) {}, true, vr::VRInitError_None},
        {"no registry file", [](FakeVrRuntime& r) { r.useNoPathRegistry(); }, false,
         vr::VRInitError_Init_PathRegistryNotFound},
        {"registry is not JSON", [](FakeVrRuntime& r) { r.usePathRegistry("{ \"runtime\": [ "); }, false,
         vr::VRInitError_Init_PathRegistryNotFound},
        {"registry without runtime", [](FakeVrRuntime& r) { r.usePathRegistry(R"({"config": ["C:\\x"]})"); }, false,
         vr::VRInitError_Init_InstallationNotFound},
        {"runtime is not an array", [](FakeVrRuntime& r) { r.usePathRegistry(R"({"runtime": "$RUNTIME"})"); }, false,
         vr::VRInitError_Init_InstallationNotFound},
        {"runtime array is empty", [](FakeVrRuntime& r) { r.usePathRegistry(R"({"runtime": []})"); }, false,
         vr::VRInitError_Init_InstallationNotFound},
        {"first runtime entry is not a string", [](FakeVrRuntime& r) { r.usePathRegistry(R"({"runtime": [7]})"); },
         false, vr::VRInitError_Init_InstallationNotFound},
        {"registry is a JSON array", [](FakeVrRuntime& r) { r.usePathRegistry(R"(["$RUNTIME"])"); }, false,
         vr::VRInitError_Init_InstallationNotFound},
        {"only the first runtime entry counts",
         [](FakeVrRuntime& r) { r.usePathRegistry(R"({"runtime": ["C:\\talonix-no-such-runtime", "$RUNTIME"]})"); },
         false, vr::VRInitError_Init_InstallationNotFound},
        {"registry names the runtime", [](FakeVrRuntime& r) { r.usePathRegistry(R"({"runtime": ["$RUNTIME"]})"); },
         true, vr::VRInitError_None},
        {"byte order mark and trailing backslash",
         [](FakeVrRuntime& r) { r.usePathRegistry("\xEF\xBB\xBF{\"runtime\": [\"$RUNTIME\\\\\"], \"version\": 1}"); },
         true, vr::VRInitError_None},
        {"only VR_OVERRIDE, no registry file",
         [](FakeVrRuntime& r) {
             // VR_OVERRIDE on its own is not enough: without the registry file the lookup fails
             // with PathRegistryNotFound, as this case expects.
             r.useNoPathRegistry();
             SetEnvironmentVariableW(L"VR_OVERRIDE", r.root().c_str());
         },
         false, vr::VRInitError_Init_PathRegistryNotFound},
        {"VR_OVERRIDE beats the registry",
         [](FakeVrRuntime& r) {
             // The registry's only runtime entry names a folder that does not exist, so success in
             // this case can only come from VR_OVERRIDE.
             r.usePathRegistry(R"({"runtime": ["C:\\talonix-no-such-runtime"]})");
             SetEnvironmentVariableW(L"VR_OVERRIDE", r.root().c_str());
         },
         true, vr::VRInitError_None},
        {"overrides name a missing folder", [](FakeVrRuntime& r) { r.useOverrides(r.root() + L"\\missing"); }, false,
         vr::VRInitError_Init_InstallationNotFound},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        runtime.reset();  // its destructor clears the environment
        runtime = std::make_unique<FakeVrRuntime>();
        c.arrange(*runtime);
        EXPECT_EQ(VR_IsRuntimeInstalled(), c.installed);
        // The token is read first so the case can check that a successful init moves it by exactly
        // one and a failed one leaves it where it was.
        uint32_t before = VR_GetInitToken();
        vr::EVRInitError error = vr::VRInitError_Unknown;
        uint32_t token = init(&error);
        EXPECT_EQ(error, c.initError);
        if (c.initError == vr::VRInitError_None) {
            EXPECT_EQ(token, before + 1);
        } else {
            EXPECT_EQ(token, 0u);
            EXPECT_EQ(VR_GetInitToken(), before);
            // When the runtime cannot be found the headset question answers false as well.
            EXPECT_FALSE(VR_IsHmdPresent());
        }
        // Each case ends its own session so the next starts without one; TearDown's shutdown
        // covers only the last case.
        VR_ShutdownInternal();
    }
}

TEST_F(OpenVrClient, ReportsABrokenRuntimeFolder) {
    struct BrokenCase {
        const char* name;
        std::function<void(FakeVrRuntime&)> arrange;
        vr::EVRInitError initError;
    };
    // Each case breaks one later step of loading: the bin folder, the client library, a library
    // file that is no DLL, a real DLL without the factory (our own openvr_api.dll), and a factory
    // that returns null. Each step has its own error.
    const BrokenCase cases[] = {
        {"no bin folder", [](FakeVrRuntime& r) { r.removeBinFolder(); }, vr::VRInitError_Init_InstallationCorrupt},
        {"no client library", [](FakeVrRuntime& r) { r.removeClientLibrary(); },
         vr::VRInitError_Init_VRClientDLLNotFound},
        {"client library is not a DLL",
         [](FakeVrRuntime& r) {
             // The client library is removed and a different file under bin is named in its place,
             // so loading finds something that is not a DLL.
             r.removeClientLibrary();
             r.replaceClientLibrary(r.root() + L"\\bin\\" + fake_vr::kMappingNameFile);
         },
         vr::VRInitError_Init_VRClientDLLNotFound},
        {"client library without the factory",
         [](FakeVrRuntime& r) { r.replaceClientLibrary(fake_vr::programFolder() + L"openvr_api.dll"); },
         vr::VRInitError_Init_FactoryNotFound},
        {"factory serves nothing", [](FakeVrRuntime& r) { r.setFactoryMode(fake_vr::kFactoryReturnsNull); },
         vr::VRInitError_Init_InterfaceNotFound},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        runtime.reset();  // its destructor clears the environment
        runtime = std::make_unique<FakeVrRuntime>();
        c.arrange(*runtime);
        EXPECT_TRUE(VR_IsRuntimeInstalled()) << "the folder alone makes the runtime installed";
        EXPECT_FALSE(VR_IsHmdPresent());
        vr::EVRInitError error = vr::VRInitError_None;
        EXPECT_EQ(init(&error), 0u);
        EXPECT_EQ(error, c.initError);
        // Every failure here comes before the runtime's own Init, so it is never called.
        EXPECT_EQ(runtime->counter(&ControlBlock::initCalls), 0);
        // A failed init leaves no session, so the interface request reports NotInitialized rather
        // than the loading error.
        EXPECT_EQ(VR_GetGenericInterface(vr::IVRSystem_Version, &error), nullptr);
        EXPECT_EQ(error, vr::VRInitError_Init_NotInitialized);
    }
}

TEST_F(OpenVrClient, AsksTheRuntimeWhetherAHeadsetIsPresent) {
    // The fake starts with a headset present.
    EXPECT_TRUE(VR_IsHmdPresent());
    runtime->setHmdPresent(false);
    EXPECT_FALSE(VR_IsHmdPresent());
    // Asking without a session loads the runtime client only for the question.
    EXPECT_EQ(runtime->counter(&ControlBlock::hmdPresentCalls), 2);
    EXPECT_EQ(runtime->counter(&ControlBlock::initCalls), 0);
    EXPECT_EQ(runtime->counter(&ControlBlock::cleanupCalls), 0);

    ASSERT_NE(initSystem(), nullptr);
    // With a session open the answer still follows the fake's current setting: false as set above,
    // then true once it is switched back.
    EXPECT_FALSE(VR_IsHmdPresent());
    runtime->setHmdPresent(true);
    EXPECT_TRUE(VR_IsHmdPresent());
}

TEST_F(OpenVrClient, InitFailsAsOftenAsTheRuntimeSaysThenSucceeds) {
    // The first two inits fail with HmdNotFound and the third succeeds, so the runtime sees three
    // Init calls while the token moves only once.
    runtime->failInit(vr::VRInitError_Init_HmdNotFound, 2);
    uint32_t before = VR_GetInitToken();
    for (int attempt = 0; attempt < 2; ++attempt) {
        vr::EVRInitError error = vr::VRInitError_None;
        EXPECT_EQ(init(&error), 0u);
        EXPECT_EQ(error, vr::VRInitError_Init_HmdNotFound);
        // A failed init leaves no interface version valid.
        EXPECT_FALSE(VR_IsInterfaceVersionValid(vr::IVRSystem_Version));
    }
    EXPECT_EQ(VR_GetInitToken(), before);
    EXPECT_EQ(runtime->counter(&ControlBlock::cleanupCalls), 0) << "a failed Init is not cleaned up";

    vr::EVRInitError error = vr::VRInitError_Unknown;
    EXPECT_EQ(init(&error), before + 1);
    EXPECT_EQ(error, vr::VRInitError_None);
    EXPECT_EQ(VR_GetInitToken(), before + 1);
    EXPECT_EQ(runtime->counter(&ControlBlock::initCalls), 3);
    // The Utility application type that init passes reaches the runtime unchanged.
    EXPECT_EQ(runtime->counter(&ControlBlock::lastApplicationType), vr::VRApplication_Utility);
}

TEST_F(OpenVrClient, AnswersInterfaceVersionsOnlyWhileInitialised) {
    vr::EVRInitError error = vr::VRInitError_None;
    // Before any init, interface queries are refused with NotInitialized.
    EXPECT_FALSE(VR_IsInterfaceVersionValid(vr::IVRSystem_Version));
    EXPECT_EQ(VR_GetGenericInterface(vr::IVRSystem_Version, &error), nullptr);
    EXPECT_EQ(error, vr::VRInitError_Init_NotInitialized);

    ASSERT_NE(init(&error), 0u);
    // Only the exact version string matches. Another number, a shorter or longer digit run, other
    // letter case and the empty string are all refused, each with some error set.
    EXPECT_TRUE(VR_IsInterfaceVersionValid("IVRSystem_019"));
    for (const char* version : {"IVRSystem_018", "IVRSystem_19", "IVRSystem_0190", "ivrsystem_019", ""}) {
        SCOPED_TRACE(version);
        EXPECT_FALSE(VR_IsInterfaceVersionValid(version));
        error = vr::VRInitError_None;
        EXPECT_EQ(VR_GetGenericInterface(version, &error), nullptr);
        EXPECT_NE(error, vr::VRInitError_None);
    }
    // A null version is refused as well, by both calls.
    EXPECT_FALSE(VR_IsInterfaceVersionValid(nullptr));
    EXPECT_EQ(VR_GetGenericInterface(nullptr, &error), nullptr);
    EXPECT_NE(VR_GetGenericInterface(vr::IVRSystem_Version, nullptr), nullptr) << "the error pointer is optional";
}

TEST_F(OpenVrClient, TokenMovesOnEveryInitAndShutdown) {
    // Token trace: shutdown without a session gives start+1, init start+2, shutdown start+3 and
    // the next init start+4. A second init while that session runs gives only +1, though it cleans
    // up the old session.
    uint32_t start = VR_GetInitToken();
    VR_ShutdownInternal();  // even without a session
    EXPECT_EQ(VR_GetInitToken(), start + 1);

    vr::EVRInitError error = vr::VRInitError_Unknown;
    uint32_t first = init(&error);
    EXPECT_EQ(first, start + 2);
    VR_ShutdownInternal();
    // The shutdown reached the runtime's cleanup once and left no session active.
    EXPECT_EQ(runtime->counter(&ControlBlock::cleanupCalls), 1);
    EXPECT_EQ(runtime->counter(&ControlBlock::sessionActive), 0);
    EXPECT_FALSE(VR_IsInterfaceVersionValid(vr::IVRSystem_Version));

    uint32_t second = init(&error);
    EXPECT_EQ(error, vr::VRInitError_None);
    EXPECT_EQ(second, start + 4);
    EXPECT_EQ(VR_GetInitToken(), second);
    // A second init replaces the running session.
    uint32_t third = init(&error);
    EXPECT_EQ(third, second + 1);
    // Replacing the session cleaned the old one up, making two cleanups in all, and leaves exactly
    // one session active.
    EXPECT_EQ(runtime->counter(&ControlBlock::cleanupCalls), 2);
    EXPECT_EQ(runtime->counter(&ControlBlock::sessionActive), 1);
}

TEST_F(OpenVrClient, ShutdownUnloadsTheRuntimeClient) {
    ASSERT_NE(initSystem(), nullptr);
    // The runtime client that init loads from the fake's bin folder; GetModuleHandleW finds it
    // only while it is loaded in this process.
    std::wstring library = runtime->root() + L"\\bin\\vrclient.dll";
    ASSERT_NE(GetModuleHandleW(library.c_str()), nullptr);
    VR_ShutdownInternal();
    EXPECT_EQ(GetModuleHandleW(library.c_str()), nullptr);
}

TEST_F(OpenVrClient, SystemInterfaceDeliversInjectedEventsAndRoles) {
    vr::IVRSystem_019* system = initSystem();
    ASSERT_NE(system, nullptr);

    vr::VREvent_t event{};
    // With nothing queued, PollNextEvent returns false and leaves the event alone.
    EXPECT_FALSE(system->PollNextEvent(&event, sizeof event));

    // A haptic event for device 3 with a frequency, then an ordinary event; they must come back in
    // that order, the haptic one with all its fields.
    ASSERT_TRUE(runtime->pushHaptic(3, vr::TrackedControllerRole_RightHand, 0.75f, 0.05f, 200.0f));
    vr::VREvent_t other{};
    other.eventType = 100;  // not haptic
    other.trackedDeviceIndex = 1;
    other.eventAgeSeconds = 0.5f;
    ASSERT_TRUE(runtime->pushEvent(other));
    runtime->setRole(4, vr::TrackedControllerRole_LeftHand);
    runtime->setRole(5, 4);  // a role newer than our declarations

    ASSERT_TRUE(system->PollNextEvent(&event, sizeof event));
    // The size the caller passes, sizeof VREvent_t, reaches the runtime as 48.
    EXPECT_EQ(runtime->counter(&ControlBlock::lastPollSize), 48);
    EXPECT_EQ(event.eventType, vr::VREvent_Input_HapticVibration);
    EXPECT_EQ(event.trackedDeviceIndex, 3u);
    // Both handles are built from device index 3, which sits in their low bits.
    EXPECT_EQ(event.data.hapticVibration.containerHandle, (0x1ull << 32) | 3u);
    EXPECT_EQ(event.data.hapticVibration.componentHandle, 0x2003u);
    EXPECT_FLOAT_EQ(event.data.hapticVibration.fAmplitude, 0.75f);
    EXPECT_FLOAT_EQ(event.data.hapticVibration.fDurationSeconds, 0.05f);
    EXPECT_FLOAT_EQ(event.data.hapticVibration.fFrequency, 200.0f);

    ASSERT_TRUE(system->PollNextEvent(&event, sizeof event));
    EXPECT_EQ(event.eventType, 100u);
    EXPECT_EQ(event.trackedDeviceIndex, 1u);
    EXPECT_FLOAT_EQ(event.eventAgeSeconds, 0.5f);
    EXPECT_FALSE(system->PollNextEvent(&event, sizeof event));

    // Devices 0 and 63 have no role set, and 64 and the invalid index are out of range; all four
    // answer Invalid. The undeclared role 4 comes back unchanged.
    const std::pair<vr::TrackedDeviceIndex_t, int> roles[] = {
        {3, vr::TrackedControllerRole_RightHand},
        {4, vr::TrackedControllerRole_LeftHand},
        {5, 4},
        {0, vr::TrackedControllerRole_Invalid},
        {63, vr::TrackedControllerRole_Invalid},
        {64, vr::TrackedControllerRole_Invalid},
        {vr::k_unTrackedDeviceIndexInvalid, vr::TrackedControllerRole_Invalid},
    };
    for (auto [device, role] : roles) {
        EXPECT_EQ(system->GetControllerRoleForTrackedDeviceIndex(device), role) << "device " << device;
    }
}

// What a caller compiled elsewhere does: index the vtable and call with
// `this` in ECX, callee popping the arguments.
TEST_F(OpenVrClient, SystemInterfaceSlotsSitWhereCallersLookForThem) {
    vr::IVRSystem_019* system = initSystem();
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(runtime->pushHaptic(7, vr::TrackedControllerRole_LeftHand, 1.0f, 0.2f));

    using PollNextEventFn = bool(__thiscall*)(void*, vr::VREvent_t*, uint32_t);
    using GetRoleFn = int32_t(__thiscall*)(void*, uint32_t);
    // The vtable pointer is the object's first word; PollNextEvent and GetControllerRole are taken
    // from the slot indices the ABI header declares.
    void** vtable = *reinterpret_cast<void***>(system);
    auto poll = reinterpret_cast<PollNextEventFn>(vtable[vr::kSystemSlotPollNextEvent]);
    auto role = reinterpret_cast<GetRoleFn>(vtable[vr::kSystemSlotGetControllerRole]);

    // The event is read into a raw 48-byte buffer filled with 0xCD instead of a VREvent_t, and its
    // fields are taken from fixed byte offsets: type 0, device 4, duration 32, amplitude 40.
    alignas(8) unsigned char raw[48];
    std::memset(raw, 0xCD, sizeof raw);
    ASSERT_TRUE(poll(system, reinterpret_cast<vr::VREvent_t*>(raw), sizeof raw));
    uint32_t type, device;
    float amplitude, duration;
    std::memcpy(&type, raw + 0, 4);
    std::memcpy(&device, raw + 4, 4);
    std::memcpy(&duration, raw + 32, 4);
    std::memcpy(&amplitude, raw + 40, 4);
    EXPECT_EQ(type, 1700u);
    EXPECT_EQ(device, 7u);
    EXPECT_FLOAT_EQ(duration, 0.2f);
    EXPECT_FLOAT_EQ(amplitude, 1.0f);
    // The role call through its slot takes only the device index after the object.
    EXPECT_EQ(role(system, 7), vr::TrackedControllerRole_LeftHand);
}

TEST_F(OpenVrClient, EventsInjectedBeforeAShutdownSurviveIntoTheNextSession) {
    ASSERT_NE(initSystem(), nullptr);
    // The event is queued during the first session and read in the second, so the shutdown in
    // between must keep both the queue and the role set for device 2.
    ASSERT_TRUE(runtime->pushHaptic(2, vr::TrackedControllerRole_RightHand, 0.5f, 0.1f));
    VR_ShutdownInternal();
    vr::IVRSystem_019* system = initSystem();
    ASSERT_NE(system, nullptr);
    vr::VREvent_t event{};
    ASSERT_TRUE(system->PollNextEvent(&event, sizeof event));
    EXPECT_EQ(event.trackedDeviceIndex, 2u);
    EXPECT_EQ(system->GetControllerRoleForTrackedDeviceIndex(2), vr::TrackedControllerRole_RightHand);
}

TEST_F(OpenVrClient, DescribesInitErrorsInEnglish) {
    // Known codes give a fixed English text followed by the number in parentheses. Code 1 gives
    // its enum name. Any other code, negative ones included, gives "Unknown error" with the
    // number.
    const std::pair<int, const char*> texts[] = {
        {0, "No Error (0)"},
        {1, "VRInitError_Unknown"},
        {100, "Installation Not Found (100)"},
        {101, "Installation Corrupt (101)"},
        {102, "vrclient Shared Lib Not Found (102)"},
        {103, "File Not Found (103)"},
        {104, "Factory Function Not Found (104)"},
        {105, "Interface Not Found (105)"},
        {106, "Invalid Interface (106)"},
        {107, "User Config Directory Invalid (107)"},
        {108, "Hmd Not Found (108)"},
        {109, "Not Initialized (109)"},
        {110, "Installation path could not be located (110)"},
        {121, "Not starting vrserver for background app (121)"},
        {123, "This interface is not available to utility applications (123)"},
        {999, "Unknown error (999)"},
        {-5, "Unknown error (-5)"},
    };
    for (auto [code, text] : texts) {
        EXPECT_STREQ(VR_GetVRInitErrorAsEnglishDescription(static_cast<vr::EVRInitError>(code)), text);
    }
    // The fake runtime has no texts of its own, so a session changes nothing.
    ASSERT_NE(initSystem(), nullptr);
    EXPECT_STREQ(VR_GetVRInitErrorAsEnglishDescription(vr::VRInitError_Init_HmdNotFound), "Hmd Not Found (108)");
}

}  // namespace
