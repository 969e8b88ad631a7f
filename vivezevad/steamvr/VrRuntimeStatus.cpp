/*
 * Turns each runtime State into a status-page line and a log line, and keeps the time of the next
 * allowed connection attempt from what the last attempt found.
 */
#include "VrRuntimeStatus.h"

namespace vr_runtime {

std::wstring statusText(State state) {
    switch (state) {
        case State::Off:
            return L"VR runtime: off (no channel listens to VR vibrations)";
        case State::NotRunning:
            return L"VR runtime: not running (looking for it every 2 s)";
        case State::WaitingForHeadset:
            return L"VR runtime: waiting for a headset";
        case State::Connected:
            return L"VR runtime: connected, VR vibrations become kicks and rumbles";
        case State::FollowingGames:
            return L"VR runtime: connected for the games' presets (no channel listens to VR vibrations)";
    }
    // A value outside the enumeration gives an empty line.
    return L"";
}

const char* logText(State state) {
    switch (state) {
        case State::Off:
            return "VR runtime : off, no channel listens to VR vibrations\n";
        case State::NotRunning:
            return "VR runtime : not running, looking for it every 2 s\n";
        case State::WaitingForHeadset:
            return "VR runtime : no headset present, looking again every 2 s\n";
        case State::Connected:
            return "VR runtime : connected\n";
        case State::FollowingGames:
            return "VR runtime : connected for the games bound to presets\n";
    }
    return "";
}

// Connected clears the quit flag and makes an attempt due at once. A failed init retries after
// 1000 ms, or after 2000 ms while the runtime is away after its quit notice: at 10000 ms that is
// 11000 or 12000.
void AttemptPacer::attempted(Attempt attempt, uint64_t nowMs) {
    switch (attempt) {
        case Attempt::Connected:
            awayAfterQuit_ = false;
            nextMs_ = nowMs;
            return;
        case Attempt::InitFailed:
            nextMs_ = nowMs + (awayAfterQuit_ ? kLookAgainMs : kRetryInitMs);
            return;
        case Attempt::NoRuntime:
        case Attempt::NoHeadset:
            nextMs_ = nowMs + kLookAgainMs;
            return;
    }
}

// The flag stays set until an attempt connects.
void AttemptPacer::runtimeQuit(uint64_t nowMs) {
    awayAfterQuit_ = true;
    nextMs_ = nowMs + kLookAgainMs;
}

}  // namespace vr_runtime
