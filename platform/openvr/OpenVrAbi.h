// Our own declarations of the VR runtime's client interface, as far as the
// companion, our openvr_api.dll and the test runtime use it. Layouts and slot
// orders are the binary interface of the runtime's 32-bit client: a change
// here breaks the swap with the runtime's own openvr_api.dll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vr {

using TrackedDeviceIndex_t = uint32_t;
using PropertyContainerHandle_t = uint64_t;
using VRComponentProperties = uint64_t;

constexpr TrackedDeviceIndex_t k_unTrackedDeviceIndex_Hmd = 0;
constexpr TrackedDeviceIndex_t k_unTrackedDeviceIndexInvalid = 0xFFFFFFFFu;
constexpr uint32_t k_unMaxTrackedDeviceCount = 64;

enum EVRInitError : int32_t {
    VRInitError_None = 0,
    VRInitError_Unknown = 1,
    VRInitError_Init_InstallationNotFound = 100,
    VRInitError_Init_InstallationCorrupt = 101,
    VRInitError_Init_VRClientDLLNotFound = 102,
    VRInitError_Init_FileNotFound = 103,
    VRInitError_Init_FactoryNotFound = 104,
    VRInitError_Init_InterfaceNotFound = 105,
    VRInitError_Init_InvalidInterface = 106,
    VRInitError_Init_UserConfigDirectoryInvalid = 107,
    VRInitError_Init_HmdNotFound = 108,
    VRInitError_Init_NotInitialized = 109,
    VRInitError_Init_PathRegistryNotFound = 110,
    VRInitError_Init_NoServerForBackgroundApp = 121,
    VRInitError_Init_NotAvailableToUtilityApps = 123,
};

enum EVRApplicationType : int32_t {
    VRApplication_Other = 0,
    VRApplication_Scene = 1,
    VRApplication_Overlay = 2,
    VRApplication_Background = 3,
    VRApplication_Utility = 4,
    VRApplication_VRMonitor = 5,
    VRApplication_SteamWatchdog = 6,
    VRApplication_Bootstrapper = 7,
};

// Newer runtimes report values the program was not built with (4 = treadmill,
// 5 = stylus): anything but LeftHand/RightHand is "not a hand".
enum ETrackedControllerRole : int32_t {
    TrackedControllerRole_Invalid = 0,
    TrackedControllerRole_LeftHand = 1,
    TrackedControllerRole_RightHand = 2,
    TrackedControllerRole_OptOut = 3,
};

enum EVREventType : uint32_t {
    VREvent_None = 0,
    VREvent_Quit = 700,                     // the runtime is going away: acknowledge, then shut down
    VREvent_ProcessQuit = 701,              // another process left the runtime
    VREvent_QuitAcknowledged = 703,         // a process acknowledged a quit notice
    VREvent_SceneApplicationChanged = 404,  // another application renders the scene (data: process)
    VREvent_Input_HapticVibration = 1700,
};

// The runtime's haptic request to a device (32 bytes, 8-aligned).
struct VREvent_HapticVibration_t {
    PropertyContainerHandle_t containerHandle;
    VRComponentProperties componentHandle;
    float fDurationSeconds;
    float fFrequency;
    float fAmplitude;
};

// The process an event is about (quit notices among others; 12 bytes).
struct VREvent_Process_t {
    uint32_t pid;
    uint32_t oldPid;
    bool bForced;
    bool bConnectionLost;
};

struct VREvent_Reserved_t {
    uint64_t reserved0;
    uint64_t reserved1;
    uint64_t reserved2;
    uint64_t reserved3;
};

union VREvent_Data_t {
    VREvent_Reserved_t reserved;
    VREvent_HapticVibration_t hapticVibration;
    VREvent_Process_t process;
};

struct VREvent_t {
    uint32_t eventType;  // EVREventType value; may be one we do not know
    TrackedDeviceIndex_t trackedDeviceIndex;
    float eventAgeSeconds;
    VREvent_Data_t data;
};

static_assert(sizeof(VREvent_HapticVibration_t) == 32 && alignof(VREvent_HapticVibration_t) == 8);
static_assert(offsetof(VREvent_HapticVibration_t, componentHandle) == 8);
static_assert(offsetof(VREvent_HapticVibration_t, fDurationSeconds) == 16);
static_assert(offsetof(VREvent_HapticVibration_t, fFrequency) == 20);
static_assert(offsetof(VREvent_HapticVibration_t, fAmplitude) == 24);
static_assert(sizeof(VREvent_Process_t) == 12 && alignof(VREvent_Process_t) == 4);
static_assert(offsetof(VREvent_Process_t, oldPid) == 4);
static_assert(offsetof(VREvent_Process_t, bForced) == 8 && offsetof(VREvent_Process_t, bConnectionLost) == 9);
static_assert(sizeof(VREvent_Data_t) == 32);
static_assert(sizeof(VREvent_t) == 48 && alignof(VREvent_t) == 8);
static_assert(offsetof(VREvent_t, trackedDeviceIndex) == 4);
static_assert(offsetof(VREvent_t, eventAgeSeconds) == 8);
static_assert(offsetof(VREvent_t, data) == 16);
static_assert(offsetof(VREvent_t, data.hapticVibration.fAmplitude) == 40);
static_assert(sizeof(EVRInitError) == 4 && sizeof(ETrackedControllerRole) == 4 && sizeof(EVRApplicationType) == 4);

// Virtual methods: on 32-bit Windows both the runtime's compiler and ours
// pass `this` in ECX and let the callee pop the arguments. No destructor:
// a virtual one would add two vtable entries and shift every slot.
#if defined(_WIN32) && !defined(_WIN64)
#define VR_METHOD __thiscall
#else
#define VR_METHOD
#endif

// The system interface, version 019: 47 slots. Only the slots the
// companion calls are declared with their real parameters; the others are
// placeholders that keep the order and must not be called through this
// declaration.
class IVRSystem_019 {
public:
    virtual uint32_t VR_METHOD slot00() = 0;
    virtual uint32_t VR_METHOD slot01() = 0;
    virtual uint32_t VR_METHOD slot02() = 0;
    virtual uint32_t VR_METHOD slot03() = 0;
    virtual uint32_t VR_METHOD slot04() = 0;
    virtual uint32_t VR_METHOD slot05() = 0;
    virtual uint32_t VR_METHOD slot06() = 0;
    virtual uint32_t VR_METHOD slot07() = 0;
    virtual uint32_t VR_METHOD slot08() = 0;
    virtual uint32_t VR_METHOD slot09() = 0;
    virtual uint32_t VR_METHOD slot10() = 0;
    virtual uint32_t VR_METHOD slot11() = 0;
    virtual uint32_t VR_METHOD slot12() = 0;
    virtual uint32_t VR_METHOD slot13() = 0;
    virtual uint32_t VR_METHOD slot14() = 0;
    virtual uint32_t VR_METHOD slot15() = 0;
    virtual uint32_t VR_METHOD slot16() = 0;
    virtual uint32_t VR_METHOD slot17() = 0;
    virtual uint32_t VR_METHOD slot18() = 0;
    // slot 19
    virtual ETrackedControllerRole VR_METHOD
    GetControllerRoleForTrackedDeviceIndex(TrackedDeviceIndex_t deviceIndex) = 0;
    virtual uint32_t VR_METHOD slot20() = 0;
    virtual uint32_t VR_METHOD slot21() = 0;
    virtual uint32_t VR_METHOD slot22() = 0;
    virtual uint32_t VR_METHOD slot23() = 0;
    virtual uint32_t VR_METHOD slot24() = 0;
    virtual uint32_t VR_METHOD slot25() = 0;
    virtual uint32_t VR_METHOD slot26() = 0;
    virtual uint32_t VR_METHOD slot27() = 0;
    virtual uint32_t VR_METHOD slot28() = 0;
    virtual uint32_t VR_METHOD slot29() = 0;
    // slot 30: fills *event and returns true while events are queued; the
    // size is the caller's sizeof(VREvent_t). Only AL carries the result.
    virtual bool VR_METHOD PollNextEvent(VREvent_t* event, uint32_t eventSizeBytes) = 0;
    virtual uint32_t VR_METHOD slot31() = 0;
    virtual uint32_t VR_METHOD slot32() = 0;
    virtual uint32_t VR_METHOD slot33() = 0;
    virtual uint32_t VR_METHOD slot34() = 0;
    virtual uint32_t VR_METHOD slot35() = 0;
    virtual uint32_t VR_METHOD slot36() = 0;
    virtual uint32_t VR_METHOD slot37() = 0;
    virtual uint32_t VR_METHOD slot38() = 0;
    virtual uint32_t VR_METHOD slot39() = 0;
    virtual uint32_t VR_METHOD slot40() = 0;
    virtual uint32_t VR_METHOD slot41() = 0;
    virtual uint32_t VR_METHOD slot42() = 0;
    virtual uint32_t VR_METHOD slot43() = 0;
    virtual uint32_t VR_METHOD slot44() = 0;
    // slot 45: tells the runtime that this process leaves after its quit
    // notice (it ends processes that keep its client loaded past 5 s).
    virtual void VR_METHOD AcknowledgeQuit_Exiting() = 0;
    virtual uint32_t VR_METHOD slot46() = 0;
};

constexpr int kSystemSlotGetControllerRole = 19;
constexpr int kSystemSlotPollNextEvent = 30;
constexpr int kSystemSlotAcknowledgeQuitExiting = 45;
constexpr int kSystemSlotCount = 47;

inline constexpr const char* IVRSystem_Version = "IVRSystem_019";

// The applications interface: the runtime's list of applications, their
// properties and auto-launch flags, and the scene application. Versions 006,
// 007 and 008 share slots 0..24; the scene's process id is slot 29 of 007 and
// slot 30 of 006 and 008.
enum EVRApplicationError : int32_t {
    VRApplicationError_None = 0,
    VRApplicationError_AppKeyAlreadyExists = 100,
    VRApplicationError_NoManifest = 101,
    VRApplicationError_UnknownApplication = 104,
    VRApplicationError_InvalidManifest = 107,
    VRApplicationError_BufferTooSmall = 200,
};

enum EVRApplicationProperty : int32_t {
    VRApplicationProperty_Name_String = 0,
    VRApplicationProperty_WorkingDirectory_String = 12,
};

constexpr uint32_t k_unMaxApplicationKeyLength = 128;  // with its terminating zero

class IVRApplications {
public:
    // slot 0
    virtual EVRApplicationError VR_METHOD AddApplicationManifest(const char* manifestFullPath, bool temporary) = 0;
    // slot 1
    virtual EVRApplicationError VR_METHOD RemoveApplicationManifest(const char* manifestFullPath) = 0;
    // slot 2
    virtual bool VR_METHOD IsApplicationInstalled(const char* appKey) = 0;
    virtual uint32_t VR_METHOD slot03() = 0;
    virtual uint32_t VR_METHOD slot04() = 0;
    // slot 5
    virtual EVRApplicationError VR_METHOD GetApplicationKeyByProcessId(uint32_t processId, char* appKeyBuffer,
                                                                       uint32_t appKeyBufferLen) = 0;
    virtual uint32_t VR_METHOD slot06() = 0;
    virtual uint32_t VR_METHOD slot07() = 0;
    virtual uint32_t VR_METHOD slot08() = 0;
    virtual uint32_t VR_METHOD slot09() = 0;
    virtual uint32_t VR_METHOD slot10() = 0;
    virtual uint32_t VR_METHOD slot11() = 0;
    virtual uint32_t VR_METHOD slot12() = 0;
    virtual uint32_t VR_METHOD slot13() = 0;
    // slot 14: the property's length with its zero (a larger buffer is
    // needed when that exceeds `bufferLen`: error 200).
    virtual uint32_t VR_METHOD GetApplicationPropertyString(const char* appKey, EVRApplicationProperty property,
                                                            char* buffer, uint32_t bufferLen,
                                                            EVRApplicationError* error) = 0;
    virtual uint32_t VR_METHOD slot15() = 0;
    virtual uint32_t VR_METHOD slot16() = 0;
    // slot 17
    virtual EVRApplicationError VR_METHOD SetApplicationAutoLaunch(const char* appKey, bool autoLaunch) = 0;
    // slot 18
    virtual bool VR_METHOD GetApplicationAutoLaunch(const char* appKey) = 0;
    virtual uint32_t VR_METHOD slot19() = 0;
    virtual uint32_t VR_METHOD slot20() = 0;
    virtual uint32_t VR_METHOD slot21() = 0;
    virtual uint32_t VR_METHOD slot22() = 0;
    virtual uint32_t VR_METHOD slot23() = 0;
    virtual uint32_t VR_METHOD slot24() = 0;
    virtual uint32_t VR_METHOD slot25() = 0;
    virtual uint32_t VR_METHOD slot26() = 0;
    virtual uint32_t VR_METHOD slot27() = 0;
    virtual uint32_t VR_METHOD slot28() = 0;
    // slot 29: GetCurrentSceneProcessId() -> u32 in version 007 only.
    virtual uint32_t VR_METHOD slot29() = 0;
    // slot 30: GetCurrentSceneProcessId() -> u32 in versions 006 and 008.
    virtual uint32_t VR_METHOD slot30() = 0;
};

// Newest first: the companion takes the first one the runtime serves.
inline constexpr const char* IVRApplications_Versions[] = {"IVRApplications_008", "IVRApplications_007",
                                                           "IVRApplications_006"};

// The scene application's process id (0: none) through the slot of `version`.
inline uint32_t currentSceneProcessId(IVRApplications& applications, const char* version) {
    const bool slot29 = version && std::string_view(version) == "IVRApplications_007";
    return slot29 ? applications.slot29() : applications.slot30();
}

// What the runtime's client library (bin\vrclient.dll) serves to
// openvr_api.dll through its factory export.
class IVRClientCore_003 {
public:
    virtual EVRInitError VR_METHOD Init(EVRApplicationType applicationType, const char* startupInfo) = 0;
    virtual void VR_METHOD Cleanup() = 0;
    virtual EVRInitError VR_METHOD IsInterfaceVersionValid(const char* interfaceVersion) = 0;
    virtual void* VR_METHOD GetGenericInterface(const char* interfaceVersion, EVRInitError* error) = 0;
    virtual bool VR_METHOD BIsHmdPresent() = 0;
    virtual const char* VR_METHOD GetEnglishStringForHmdError(EVRInitError error) = 0;
    virtual const char* VR_METHOD GetIDForVRInitError(EVRInitError error) = 0;
};

inline constexpr const char* IVRClientCore_Version = "IVRClientCore_003";
inline constexpr const char* VRClientCoreFactoryName = "VRClientCoreFactory";

}  // namespace vr

// The runtime client's factory export: returns the object for `interfaceName`,
// or null with *returnCode set.
using VRClientCoreFactoryFn = void*(__cdecl*)(const char* interfaceName, int* returnCode);

// The client library's exports (openvr_api.dll), undecorated C names.
#if defined(OPENVR_API_BUILD)
#define OPENVR_EXPORT extern "C" __declspec(dllexport)
#else
#define OPENVR_EXPORT extern "C" __declspec(dllimport)
#endif

OPENVR_EXPORT bool __cdecl VR_IsRuntimeInstalled();
OPENVR_EXPORT bool __cdecl VR_IsHmdPresent();
OPENVR_EXPORT uint32_t __cdecl VR_InitInternal2(vr::EVRInitError* peError, vr::EVRApplicationType eApplicationType,
                                                const char* pStartupInfo);
OPENVR_EXPORT bool __cdecl VR_IsInterfaceVersionValid(const char* pchInterfaceVersion);
OPENVR_EXPORT uint32_t __cdecl VR_GetInitToken();
OPENVR_EXPORT void* __cdecl VR_GetGenericInterface(const char* pchInterfaceVersion, vr::EVRInitError* peError);
OPENVR_EXPORT const char* __cdecl VR_GetVRInitErrorAsEnglishDescription(vr::EVRInitError error);
OPENVR_EXPORT void __cdecl VR_ShutdownInternal();
