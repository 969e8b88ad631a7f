// A second process for the tests: starts a VR session through
// openvr_api.dll the way the companion does, drains the queued events and
// prints what it saw, one line each:
//   installed <0|1> / hmd <0|1> / init <error> <token> / valid <0|1>
//   event <type> <device> <role> <amplitude> <duration>   (per event)
#include <cstdio>

#include "OpenVrAbi.h"

int main() {
    std::printf("installed %d\n", VR_IsRuntimeInstalled() ? 1 : 0);
    std::printf("hmd %d\n", VR_IsHmdPresent() ? 1 : 0);
    vr::EVRInitError error = vr::VRInitError_Unknown;
    uint32_t token = VR_InitInternal2(&error, vr::VRApplication_Utility, nullptr);
    std::printf("init %d %u\n", static_cast<int>(error), token);
    if (error != vr::VRInitError_None) return 1;
    bool valid = VR_IsInterfaceVersionValid(vr::IVRSystem_Version);
    std::printf("valid %d\n", valid ? 1 : 0);
    auto* system = static_cast<vr::IVRSystem_019*>(VR_GetGenericInterface(vr::IVRSystem_Version, &error));
    if (!system) return 2;
    vr::VREvent_t event{};
    // Bounded: the queue cannot hold more than this.
    for (int i = 0; i < 1000 && system->PollNextEvent(&event, sizeof event); ++i) {
        int role = system->GetControllerRoleForTrackedDeviceIndex(event.trackedDeviceIndex);
        std::printf("event %u %u %d %.3f %.3f\n", event.eventType, event.trackedDeviceIndex, role,
                    event.data.hapticVibration.fAmplitude, event.data.hapticVibration.fDurationSeconds);
    }
    VR_ShutdownInternal();
    return 0;
}
