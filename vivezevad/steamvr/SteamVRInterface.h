// The companion as a utility client of the VR runtime: while some channel
// takes VR controller vibrations, it polls the runtime's events and hands
// every haptic vibration to the interpreter.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "OpenVrAbi.h"
#include "../common/ProcessWide.h"

class SteamVRInterface {
public:
    // On: start the poll thread if it never ran (a running one reconnects by
    // itself). Off: shut the runtime client down; the thread keeps running.
    void setHapticsListening(bool on);
    // The way out: stops the poll loop and shuts the runtime client down.
    void shutdownRuntime();

    bool pollThreadStarted() const { return threadStarted; }

private:
    friend class ProcessWide<SteamVRInterface>;
    SteamVRInterface();

    static unsigned long __stdcall pollThreadMain(void* self);
    void startPollThread();
    void poll();
    void connectRuntime();
    void disconnectRuntime();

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
};

// Creates the client on first call; starts the poll thread then if some
// channel already takes VR vibrations.
SteamVRInterface& steamVRInterface();
SteamVRInterface* existingSteamVRInterface();
