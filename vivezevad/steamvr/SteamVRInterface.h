// The companion as a client of the VR runtime: while some channel takes VR
// controller vibrations, it polls the runtime's events and hands every
// haptic vibration to the interpreter; while games are bound to presets, it
// follows the game in the scene. Once started for it, it also keeps the
// companion registered with the runtime and carries out the "Start with the
// VR runtime" switch, connecting just for that when nothing else needs the
// runtime. It follows the runtime as it comes and goes: started late,
// without a headset yet, quitting and coming back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "../common/Listener.h"
#include "../common/ProcessWide.h"
#include "OpenVrAbi.h"
#include "VrApplications.h"
#include "VrRuntimeStatus.h"

class SteamVRInterface {
public:
    // On: start the poll thread if it never ran (a running one reconnects by
    // itself). Off: shut the runtime client down; the thread keeps running.
    void setHapticsListening(bool on);
    // The way out: stops the poll loop and shuts the runtime client down.
    void shutdownRuntime();

    bool pollThreadStarted() const { return threadStarted_; }

    // Start-up, once the window has applied its preset: the poll thread
    // starts (if no channel started it), registers the companion when the
    // runtime is there, and takes the runtime's auto-launch flag.
    void startApplicationWork();
    // While on (games are bound to presets), the client stays connected and
    // follows the scene's game.
    void setFollowGames(bool on);

    // The runtime's flag for starting the companion with itself, as last
    // read (Unknown until a connection read it, and after a request the
    // runtime could not take).
    enum class AutoLaunch { Unknown, Off, On };
    AutoLaunch autoLaunch() const { return autoLaunch_; }
    // The switch: carried out on the poll thread (connecting for it if
    // needed); statusChanges is told the outcome.
    void requestAutoLaunch(bool on);

    // The game in the scene, seen while connected for the vibrations or the
    // games (empty key: none, or not connected); gameChanges is told (on
    // the poll thread) when it changed.
    VrApplications::Game sceneGame() const;

    // What the status line shows; statusChanges is told (on the poll
    // thread) after every change, of the auto-launch flag too.
    vr_runtime::State state() const { return state_; }
    Notifier<>& statusChanges() { return statusChanges_; }
    Notifier<>& gameChanges() { return gameChanges_; }

private:
    friend class ProcessWide<SteamVRInterface>;
    SteamVRInterface();

    // Why the client wants the runtime now, most demanding first.
    enum class Need { None, Brief, Games, Haptics };
    Need need() const;

    static unsigned long __stdcall pollThreadMain(void* self);
    void startPollThread();
    void poll();
    bool connected();
    void attemptConnection(Need need);
    void connectRuntime(vr::EVRApplicationType type);
    void disconnectRuntime();
    void leaveQuittingRuntime(const vr::VREvent_Process_t& process);
    void setState(vr_runtime::State next);
    void notify();
    void doApplicationWork(Need wanted);
    void followScene();
    void setGame(const VrApplications::Game& game);

    // Held while the runtime's interface is used and while the client is
    // shut down, so that the poll thread never calls into a client that
    // the window thread has just shut down.
    std::mutex runtimeLock_;
    vr::IVRSystem_019* vrSystem_ = nullptr;  // under runtimeLock
    void* cachedSystem_ = nullptr;           // under runtimeLock
    std::atomic<bool> threadStarted_{false};
    std::atomic<bool> initErrorReported_{false};
    std::atomic<bool> connecting_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> attemptNow_{false};  // a channel started listening: no waiting for the pace
    VrApplications applications_;          // under runtimeLock
    bool sessionPrepared_ = false;         // poll thread: registration checked on this connection
    std::atomic<bool> applicationWork_{false};
    std::atomic<bool> followGames_{false};
    std::atomic<bool> registrationChecked_{false};
    std::atomic<AutoLaunch> autoLaunch_{AutoLaunch::Unknown};
    std::atomic<int> autoLaunchRequest_{-1};  // -1 none, 0 off, 1 on
    mutable std::mutex gameLock_;
    VrApplications::Game game_;  // under gameLock
    Notifier<> gameChanges_;
    vr_runtime::AttemptPacer pacer_;  // poll thread only
    std::atomic<vr_runtime::State> state_{vr_runtime::State::Off};
    Notifier<> statusChanges_;
};

// Creates the client on first call; starts the poll thread then if some
// channel already takes VR vibrations.
SteamVRInterface& steamVRInterface();
SteamVRInterface* existingSteamVRInterface();
