#include "SteamVRInterface.h"
#include "shared/Win32Kit.h"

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
    if (threadStarted_.exchange(true)) return;  // at most once per process
    if (!kit::startDetachedThread(pollThreadMain, this)) {
        threadStarted_ = false;  // the next switch tries again
        logLine("VR runtime : the poll thread could not start (error %lu)\n", GetLastError());
    }
}

unsigned long __stdcall SteamVRInterface::pollThreadMain(void* self) {
    static_cast<SteamVRInterface*>(self)->poll();
    return 0;
}

void SteamVRInterface::setHapticsListening(bool on) {
    if (on) {
        attemptNow_ = true;
        startPollThread();
    } else if (!(followGames_ && applicationWork_)) {
        disconnectRuntime();
        setState(vr_runtime::State::Off);
    }
}

void SteamVRInterface::startApplicationWork() {
    applicationWork_ = true;
    startPollThread();
}

void SteamVRInterface::setFollowGames(bool on) {
    if (followGames_.exchange(on) != on && on) attemptNow_ = true;
}

void SteamVRInterface::requestAutoLaunch(bool on) {
    autoLaunchRequest_ = on ? 1 : 0;
    attemptNow_ = true;
}

VrApplications::Game SteamVRInterface::sceneGame() const {
    std::lock_guard<std::mutex> guard(gameLock_);
    return game_;
}

void SteamVRInterface::shutdownRuntime() {
    stop_ = true;
    disconnectRuntime();
}

void SteamVRInterface::disconnectRuntime() {
    {
        std::lock_guard<std::mutex> guard(runtimeLock_);
        applications_.detach();
        VR_ShutdownInternal();
        vrSystem_ = nullptr;
    }
    setGame({});  // no connection, no game seen
}

void SteamVRInterface::notify() { statusChanges_.notify(); }

void SteamVRInterface::setState(vr_runtime::State next) {
    if (state_.exchange(next) == next) return;
    logLine("%s", vr_runtime::logText(next));
    notify();
}

void SteamVRInterface::setGame(const VrApplications::Game& next) {
    {
        std::lock_guard<std::mutex> guard(gameLock_);
        if (next.key == game_.key) return;
        game_ = next;
    }
    if (next.key.empty())
        logLine("VR runtime : no game in the scene\n");
    else
        logLine("VR runtime : game in the scene: %s (%s)\n", next.name.c_str(), next.key.c_str());
    gameChanges_.notify();
}

bool SteamVRInterface::connected() {
    std::lock_guard<std::mutex> guard(runtimeLock_);
    return vrSystem_ != nullptr;
}

SteamVRInterface::Need SteamVRInterface::need() const {
    if (!noChannelBackwardCompatible()) return Need::Haptics;
    if (!applicationWork_) return Need::None;
    if (followGames_) return Need::Games;
    if (!registrationChecked_ || autoLaunchRequest_ != -1) return Need::Brief;
    return Need::None;
}

// The thread lives as long as the process: it waits for the runtime and the
// headset, connects, polls, and after the runtime's quit notice waits again.
void SteamVRInterface::poll() {
    deviceLibrary();
    while (!stop_) {
        const Need wanted = need();
        if (wanted == Need::None) {
            // A connection made while the last reason for it went away.
            if (connected()) disconnectRuntime();
            setState(vr_runtime::State::Off);
            Sleep(kIdlePauseMs);
            continue;
        }
        if (!connected()) {
            if (attemptNow_.exchange(false)) pacer_.tryNow(GetTickCount64());
            if (pacer_.due(GetTickCount64())) {
                attemptConnection(wanted);
            } else {
                Sleep(kWaitingPauseMs);
            }
            continue;
        }
        if (applicationWork_) doApplicationWork(wanted);
        if (wanted == Need::Brief) continue;  // done: the next round lets go
        setState(wanted == Need::Haptics ? vr_runtime::State::Connected : vr_runtime::State::FollowingGames);
        vr::VREvent_t event{};
        bool got = false;
        int role = vr::TrackedControllerRole_Invalid;
        {
            std::lock_guard<std::mutex> guard(runtimeLock_);
            if (vrSystem_ && !stop_) {
                got = vrSystem_->PollNextEvent(&event, sizeof event);
                if (got && event.eventType == vr::VREvent_Input_HapticVibration)
                    role = vrSystem_->GetControllerRoleForTrackedDeviceIndex(
                        static_cast<vr::TrackedDeviceIndex_t>(event.data.hapticVibration.containerHandle));
            }
        }
        if (got && event.eventType == vr::VREvent_Input_HapticVibration) {
            // Followed for the games only: no channel asked for vibrations.
            if (wanted == Need::Haptics)
                handleHapticEvent(role, event.data.hapticVibration.fAmplitude,
                                  event.data.hapticVibration.fDurationSeconds);
            continue;  // drain haptic events without pause
        }
        if (got && event.eventType == vr::VREvent_Quit) {
            leaveQuittingRuntime(event.data.process);
            continue;
        }
        if (got && event.eventType == vr::VREvent_SceneApplicationChanged) {
            followScene();
            continue;
        }
        Sleep(kIdlePauseMs);  // another event, or none waiting
    }
}

// On each connection the registration is checked, the auto-launch flag
// read and, unless the connection is a brief one, the scene's game; requests
// of the switch are carried out as they come.
void SteamVRInterface::doApplicationWork(Need wanted) {
    if (!sessionPrepared_) {
        sessionPrepared_ = true;
        {
            std::lock_guard<std::mutex> guard(runtimeLock_);
            if (vrSystem_ && applications_.attach()) {
                applications_.ensureRegistered();
                autoLaunch_ = applications_.autoLaunch() ? AutoLaunch::On : AutoLaunch::Off;
            }
        }
        registrationChecked_ = true;
        notify();
        if (wanted != Need::Brief) followScene();
    }
    const int request = autoLaunchRequest_.exchange(-1);
    if (request < 0) return;
    bool done = false;
    {
        std::lock_guard<std::mutex> guard(runtimeLock_);
        if (vrSystem_ && applications_.attached() && applications_.setAutoLaunch(request == 1)) {
            autoLaunch_ = applications_.autoLaunch() ? AutoLaunch::On : AutoLaunch::Off;
            done = true;
        }
    }
    if (done) logLine("VR runtime : start with the runtime %s\n", autoLaunch_ == AutoLaunch::On ? "on" : "off");
    notify();
}

// The runtime says another application renders the scene: which game, if any.
void SteamVRInterface::followScene() {
    VrApplications::Game now;
    {
        std::lock_guard<std::mutex> guard(runtimeLock_);
        if (vrSystem_ && applications_.attached()) now = applications_.sceneGame();
    }
    setGame(now);
}

// The cheap questions first: no connection is attempted while the runtime
// or the headset is missing. A brief connection (registration, the switch)
// says nothing on the status line, and does not start the runtime.
void SteamVRInterface::attemptConnection(Need wanted) {
    using vr_runtime::Attempt;
    using vr_runtime::State;
    const bool shown = wanted != Need::Brief;
    Attempt outcome;
    if (!VR_IsRuntimeInstalled()) {
        outcome = Attempt::NoRuntime;
        if (shown) setState(State::NotRunning);
    } else if (!VR_IsHmdPresent()) {
        outcome = Attempt::NoHeadset;
        if (shown) setState(State::WaitingForHeadset);
    } else {
        connectRuntime(wanted == Need::Haptics ? vr::VRApplication_Utility : vr::VRApplication_Background);
        outcome = connected() ? Attempt::Connected : Attempt::InitFailed;
        if (outcome == Attempt::InitFailed && shown) setState(State::NotRunning);
    }
    if (outcome != Attempt::Connected && !shown && autoLaunchRequest_.exchange(-1) >= 0) {
        // The switch waits for no runtime: its state is unknown until one is there.
        autoLaunch_ = AutoLaunch::Unknown;
        logLine("VR runtime : start with the runtime not changed: the runtime is not running\n");
        notify();
    }
    pacer_.attempted(outcome, GetTickCount64());
}

// The runtime goes away: say so, as it asks (it ends processes that keep
// its client loaded for 5 s after the notice), and let go of the client,
// which is never used again; the loop then waits for the runtime's return.
void SteamVRInterface::leaveQuittingRuntime(const vr::VREvent_Process_t& process) {
    bool acknowledged = false;
    {
        std::lock_guard<std::mutex> guard(runtimeLock_);
        if (vrSystem_) {
            vrSystem_->AcknowledgeQuit_Exiting();
            acknowledged = true;
        }
        applications_.detach();
        VR_ShutdownInternal();
        vrSystem_ = nullptr;
        cachedSystem_ = nullptr;
    }
    logLine("VR runtime : quit notice (process %u%s)%s, client shut down\n", process.pid,
            process.bForced ? ", forced" : "", acknowledged ? ": acknowledged" : "");
    setGame({});
    pacer_.runtimeQuit(GetTickCount64());
    setState(vr_runtime::State::NotRunning);
}

void SteamVRInterface::connectRuntime(vr::EVRApplicationType type) {
    if (connecting_.exchange(true)) return;
    sessionPrepared_ = false;
    vr::EVRInitError error = vr::VRInitError_None;
    {
        std::lock_guard<std::mutex> guard(runtimeLock_);
        uint32_t token = VR_InitInternal2(&error, type, nullptr);
        cachedSystem_ = nullptr;
        if (error == vr::VRInitError_None) {
            if (VR_IsInterfaceVersionValid(vr::IVRSystem_Version)) {
                if (VR_GetInitToken() != token) cachedSystem_ = nullptr;
                if (!cachedSystem_) {
                    vr::EVRInitError ignored = vr::VRInitError_None;
                    cachedSystem_ = VR_GetGenericInterface(vr::IVRSystem_Version, &ignored);
                }
                // A runtime that accepts the version yet serves nothing is as good as one without it.
                if (!cachedSystem_) error = vr::VRInitError_Init_InterfaceNotFound;
            } else {
                VR_ShutdownInternal();
                error = vr::VRInitError_Init_InterfaceNotFound;
            }
        }
        vrSystem_ = error == vr::VRInitError_None ? static_cast<vr::IVRSystem_019*>(cachedSystem_) : nullptr;
        if (error != vr::VRInitError_None) VR_ShutdownInternal();
    }
    if (error != vr::VRInitError_None) {
        if (!initErrorReported_.exchange(true)) {
            const char* text = VR_GetVRInitErrorAsEnglishDescription(error);
            logLine("OpenVR : Unable to init VR runtime : %s \n", text ? text : "");
        }
    } else {
        initErrorReported_ = false;
        logLine("OpenVR : VR runtime successfully initialized\n");
    }
    connecting_ = false;
}
