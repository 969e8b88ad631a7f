#include "SteamVRInterface.h"

#include <windows.h>

#include "../common/Log.h"
#include "../devices/DeviceLibrary.h"
#include "../devices/OutputChannel.h"
#include "HapticInterpreter.h"

namespace {

constexpr DWORD kReconnectPauseMs = 1000;
constexpr DWORD kIdlePauseMs = 1;

}  // namespace

SteamVRInterface& steamVRInterface() { return ProcessWide<SteamVRInterface>::get(); }

SteamVRInterface* existingSteamVRInterface() { return ProcessWide<SteamVRInterface>::existing(); }

SteamVRInterface::SteamVRInterface() {
    if (!noChannelBackwardCompatible()) startPollThread();
}

void SteamVRInterface::startPollThread() {
    if (threadStarted.exchange(true)) return;  // at most once per process
    HANDLE thread = CreateThread(nullptr, 0, pollThreadMain, this, 0, nullptr);
    if (thread) CloseHandle(thread);
}

unsigned long __stdcall SteamVRInterface::pollThreadMain(void* self) {
    static_cast<SteamVRInterface*>(self)->poll();
    return 0;
}

void SteamVRInterface::setHapticsListening(bool on) {
    if (on)
        startPollThread();
    else
        disconnectRuntime();
}

void SteamVRInterface::shutdownRuntime() {
    stop = true;
    disconnectRuntime();
}

void SteamVRInterface::disconnectRuntime() {
    std::lock_guard<std::mutex> guard(runtimeLock);
    VR_ShutdownInternal();
    vrSystem = nullptr;
}

void SteamVRInterface::poll() {
    if (!VR_IsRuntimeInstalled() || !VR_IsHmdPresent()) return;  // never started again
    connectRuntime();
    deviceLibrary();
    while (!stop) {
        if (noChannelBackwardCompatible()) {
            Sleep(kIdlePauseMs);
            continue;
        }
        bool connected;
        {
            std::lock_guard<std::mutex> guard(runtimeLock);
            connected = vrSystem != nullptr;
        }
        if (!connected) {
            connectRuntime();
            Sleep(kReconnectPauseMs);
            continue;
        }
        vr::VREvent_t event{};
        bool got = false;
        int role = vr::TrackedControllerRole_Invalid;
        {
            std::lock_guard<std::mutex> guard(runtimeLock);
            if (vrSystem && !stop) {
                got = vrSystem->PollNextEvent(&event, sizeof event);
                if (got && event.eventType == vr::VREvent_Input_HapticVibration)
                    role = vrSystem->GetControllerRoleForTrackedDeviceIndex(
                        static_cast<vr::TrackedDeviceIndex_t>(event.data.hapticVibration.containerHandle));
            }
        }
        if (got && event.eventType == vr::VREvent_Input_HapticVibration) {
            handleHapticEvent(role, event.data.hapticVibration.fAmplitude,
                              event.data.hapticVibration.fDurationSeconds);
            continue;  // drain haptic events without pause
        }
        Sleep(kIdlePauseMs);  // another event, or none waiting
    }
}

void SteamVRInterface::connectRuntime() {
    if (connecting.exchange(true)) return;
    vr::EVRInitError error = vr::VRInitError_None;
    {
        std::lock_guard<std::mutex> guard(runtimeLock);
        uint32_t token = VR_InitInternal2(&error, vr::VRApplication_Utility, nullptr);
        cachedSystem = nullptr;
        if (error == vr::VRInitError_None) {
            if (VR_IsInterfaceVersionValid(vr::IVRSystem_Version)) {
                if (VR_GetInitToken() != token) cachedSystem = nullptr;
                if (!cachedSystem) {
                    vr::EVRInitError ignored = vr::VRInitError_None;
                    cachedSystem = VR_GetGenericInterface(vr::IVRSystem_Version, &ignored);
                }
                // A runtime that accepts the version yet serves nothing is as good as one without it.
                if (!cachedSystem) error = vr::VRInitError_Init_InterfaceNotFound;
            } else {
                VR_ShutdownInternal();
                error = vr::VRInitError_Init_InterfaceNotFound;
            }
        }
        vrSystem = error == vr::VRInitError_None ? static_cast<vr::IVRSystem_019*>(cachedSystem) : nullptr;
        if (error != vr::VRInitError_None) VR_ShutdownInternal();
    }
    if (error != vr::VRInitError_None) {
        if (!initErrorReported.exchange(true)) {
            const char* text = VR_GetVRInitErrorAsEnglishDescription(error);
            logLine("OpenVR : Unable to init VR runtime : %s \n", text ? text : "");
        }
    } else {
        initErrorReported = false;
        logLine("OpenVR : VR runtime successfully initialized\n");
    }
    connecting = false;
}
