// What the companion tells the user about its link to the VR runtime, and
// when its poll thread may try to reach the runtime again. Free of Win32:
// SteamVRInterface does the calling, this decides.
#pragma once

#include <cstdint>
#include <string>

namespace vr_runtime {

enum class State {
    Off,                // no channel takes VR vibrations: the client stays away from the runtime
    NotRunning,         // no runtime installed, or it does not answer (not started, quitting, broken)
    WaitingForHeadset,  // the runtime is there, no headset is
    Connected,          // the client polls the runtime's events
    FollowingGames,     // no channel takes VR vibrations; connected for the games bound to presets
};

// The line on the "STEAMVR COMPATIBILITY" page.
std::wstring statusText(State state);
// The log line of a change to `state` (tag "VR runtime : ", ends in "\n").
const char* logText(State state);

// What one attempt to reach the runtime found.
enum class Attempt {
    NoRuntime,   // VR_IsRuntimeInstalled said no
    NoHeadset,   // VR_IsHmdPresent said no
    InitFailed,  // both said yes, the connection failed
    Connected,
};

// The pace of the attempts while the client is not connected: the cheap
// checks every 2 s while the runtime or the headset is missing, and a
// failed connection again after a second, except after the runtime's quit
// notice, when it is away and each connection attempt costs it (repeated
// inits leak in its client): then at most one every 2 s until it is back.
class AttemptPacer {
public:
    static constexpr uint64_t kLookAgainMs = 2000;
    static constexpr uint64_t kRetryInitMs = 1000;

    // Whether an attempt is due at `nowMs` (a steady clock).
    bool due(uint64_t nowMs) const { return nowMs >= nextMs_; }
    void attempted(Attempt attempt, uint64_t nowMs);
    // The runtime said it quits: the first look comes 2 s later.
    void runtimeQuit(uint64_t nowMs);
    // A channel started listening: try at once (the user is waiting).
    void tryNow(uint64_t nowMs) { nextMs_ = nowMs; }

    bool awayAfterQuit() const { return awayAfterQuit_; }

private:
    uint64_t nextMs_ = 0;
    bool awayAfterQuit_ = false;
};

}  // namespace vr_runtime
