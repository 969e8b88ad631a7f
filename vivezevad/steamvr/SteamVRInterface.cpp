#include "SteamVRInterface.h"

#include <windows.h>

#include "../common/Log.h"
#include "../devices/DeviceLibrary.h"
#include "../devices/OutputChannel.h"
#include "HapticInterpreter.h"

namespace {

constexpr DWORD kIdlePauseMs = 1;
// While the client waits for its next attempt: short enough that a channel
// switched on, or the way out, is seen at once.
constexpr DWORD kWaitingPauseMs = 20;

}  // namespace

SteamVRInterface& steamVRInterface() { return ProcessWide<SteamVRInterface>::get(); }

SteamVRInterface* existingSteamVRInterface() { return ProcessWide<SteamVRInterface>::existing(); }

SteamVRInterface::SteamVRInterface() {
    if (!noChannelBackwardCompatible()) startPollThread();
}

void SteamVRInterface::startPollThread() {
    if (threadStarted.exchange(true)) return;  // at most once per process
    HANDLE thread = CreateThread(nullptr, 0, pollThreadMain, this, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
    } else {
        threadStarted = false;  // the next switch tries again
        logLine("VR runtime : the poll thread could not start (error %lu)\n", GetLastError());
    }
}

unsigned long __stdcall SteamVRInterface::pollThreadMain(void* self) {
    static_cast<SteamVRInterface*>(self)->poll();
    return 0;
}

void SteamVRInterface::setHapticsListening(bool on) {
    if (on) {
        attemptNow = true;
        startPollThread();
    } else {
        disconnectRuntime();
        setState(vr_runtime::State::Off);
    }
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

void SteamVRInterface::setState(vr_runtime::State next) {
    if (state_.exchange(next) == next) return;
    logLine("%s", vr_runtime::logText(next));
    if (Listener tell = listener.load()) tell();
}

bool SteamVRInterface::connected() {
    std::lock_guard<std::mutex> guard(runtimeLock);
    return vrSystem != nullptr;
}

// The thread lives as long as the process: it waits for the runtime and the
// headset, connects, polls, and after the runtime's quit notice waits again.
void SteamVRInterface::poll() {
    deviceLibrary();
    while (!stop) {
        if (noChannelBackwardCompatible()) {
            // A connection made while the last channel was switched off.
            if (connected()) disconnectRuntime();
            setState(vr_runtime::State::Off);
            Sleep(kIdlePauseMs);
            continue;
        }
        if (!connected()) {
            if (attemptNow.exchange(false)) pacer.tryNow(GetTickCount64());
            if (pacer.due(GetTickCount64())) {
                attemptConnection();
            } else {
                Sleep(kWaitingPauseMs);
            }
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
        if (got && event.eventType == vr::VREvent_Quit) {
            leaveQuittingRuntime(event.data.process);
            continue;
        }
        Sleep(kIdlePauseMs);  // another event, or none waiting
    }
}

// The cheap questions first: no connection is attempted while the runtime
// or the headset is missing.
void SteamVRInterface::attemptConnection() {
    using vr_runtime::Attempt;
    using vr_runtime::State;
    Attempt outcome;
    if (!VR_IsRuntimeInstalled()) {
        outcome = Attempt::NoRuntime;
        setState(State::NotRunning);
    } else if (!VR_IsHmdPresent()) {
        outcome = Attempt::NoHeadset;
        setState(State::WaitingForHeadset);
    } else {
        connectRuntime();
        outcome = connected() ? Attempt::Connected : Attempt::InitFailed;
        // A channel switched off meanwhile has already disconnected the client.
        if (outcome == Attempt::Connected && !noChannelBackwardCompatible())
            setState(State::Connected);
        else if (outcome == Attempt::InitFailed)
            setState(State::NotRunning);
    }
    pacer.attempted(outcome, GetTickCount64());
}

// The runtime goes away: say so, as it asks (it ends processes that keep
// its client loaded for 5 s after the notice), and let go of the client,
// which is never used again; the loop then waits for the runtime's return.
void SteamVRInterface::leaveQuittingRuntime(const vr::VREvent_Process_t& process) {
    bool acknowledged = false;
    {
        std::lock_guard<std::mutex> guard(runtimeLock);
        if (vrSystem) {
            vrSystem->AcknowledgeQuit_Exiting();
            acknowledged = true;
        }
        VR_ShutdownInternal();
        vrSystem = nullptr;
        cachedSystem = nullptr;
    }
    logLine("VR runtime : quit notice (process %u%s)%s, client shut down\n", process.pid,
            process.bForced ? ", forced" : "", acknowledged ? ": acknowledged" : "");
    pacer.runtimeQuit(GetTickCount64());
    setState(vr_runtime::State::NotRunning);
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
