// The companion as a utility client of the VR runtime: while some channel
// takes VR controller vibrations, it polls the runtime's events and hands
// every haptic vibration to the interpreter. It follows the runtime as it
// comes and goes: started late, without a headset yet, quitting and
// coming back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "OpenVrAbi.h"
#include "VrRuntimeStatus.h"
#include "../common/ProcessWide.h"

class SteamVRInterface {
public:
    // On: start the poll thread if it never ran (a running one reconnects by
    // itself). Off: shut the runtime client down; the thread keeps running.
    void setHapticsListening(bool on);
    // The way out: stops the poll loop and shuts the runtime client down.
    void shutdownRuntime();

    bool pollThreadStarted() const { return threadStarted; }

    // What the status line shows; the listener is called (on the poll
    // thread) after every change.
    vr_runtime::State state() const { return state_; }
    using Listener = void (*)();
    void setStatusListener(Listener listener) { this->listener = listener; }

private:
    friend class ProcessWide<SteamVRInterface>;
    SteamVRInterface();

    static unsigned long __stdcall pollThreadMain(void* self);
    void startPollThread();
    void poll();
    bool connected();
    void attemptConnection();
    void connectRuntime();
    void disconnectRuntime();
    void leaveQuittingRuntime(const vr::VREvent_Process_t& process);
    void setState(vr_runtime::State next);

    // Held while the runtime's interface is used and while the client is
    // shut down, so that the poll thread never calls into a client that
    // the window thread has just shut down.
    std::mutex runtimeLock;
    vr::IVRSystem_019* vrSystem = nullptr;  // under runtimeLock
    void* cachedSystem = nullptr;           // under runtimeLock
    std::atomic<bool> threadStarted{false};
    std::atomic<bool> initErrorReported{false};
    std::atomic<bool> connecting{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> attemptNow{false};  // a channel started listening: no waiting for the pace
    vr_runtime::AttemptPacer pacer;       // poll thread only
    std::atomic<vr_runtime::State> state_{vr_runtime::State::Off};
    std::atomic<Listener> listener{nullptr};
};

// Creates the client on first call; starts the poll thread then if some
// channel already takes VR vibrations.
SteamVRInterface& steamVRInterface();
SteamVRInterface* existingSteamVRInterface();
