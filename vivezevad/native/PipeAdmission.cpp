/*
 * Pure functions for pipe admission: a one-pass scan chooses a place for a new connection, a
 * doubling pause paces retries for a held pipe name, and a switch builds the status line. Nothing
 * is shared between calls.
 */
#include "PipeAdmission.h"

#include <algorithm>

namespace native {

// The first Free place wins at once, even after Unauthorised ones were seen. Among Unauthorised
// places the smallest acceptedOrder is kept, with the earlier slot winning ties because the test
// is strict. Authorised places are skipped, so a full set of them leaves slot -1.
Placement placeNewConnection(const ConnectionPlace* places, int count) {
    Placement oldest;
    for (int slot = 0; slot < count; ++slot) {
        const ConnectionPlace& place = places[slot];
        if (place.state == ConnectionState::Free) return {slot, false};
        if (place.state != ConnectionState::Unauthorised) continue;
        if (oldest.slot < 0 || place.acceptedOrder < places[oldest.slot].acceptedOrder) oldest = {slot, true};
    }
    return oldest;
}

// From 0 the pauses run 250, 500, 1000, 2000, 4000, then 5000, since 8000 is capped. 5000 then
// stays 5000.
uint32_t nextRetryMs(uint32_t lastMs) {
    if (lastMs == 0) return kFirstRetryMs;
    return std::min(kLongestRetryMs, lastMs * 2);
}

std::wstring pipeStatusText(PipeState state, int connectedGames, uint32_t holderProcessId) {
    switch (state) {
        case PipeState::Ready:
            return L"Native games: ready, " + std::to_wstring(connectedGames) + L" connected";
        case PipeState::HeldByOther: {
            std::wstring text = L"Native games: the pipe is held by another program";
            if (holderProcessId != 0) text += L" (process " + std::to_wstring(holderProcessId) + L")";
            return text;
        }
        case PipeState::Starting:
            break;
    }
    return L"";
}

}  // namespace native
