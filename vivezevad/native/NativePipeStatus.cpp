/*
 * Keeps the pipe server's last report in atomics, in one process-wide instance, and notifies
 * changes_ only when a report differs from what is stored.
 */
#include "NativePipeStatus.h"

NativePipeStatus& nativePipeStatus() {
    static NativePipeStatus status;
    return status;
}

void NativePipeStatus::reportReady(int connectedGames) {
    // A repeated Ready with the same game count, or a repeated HeldByOther with the same process,
    // stores the same values and stays silent.
    const bool same = currentState_.load() == native::PipeState::Ready && games_.load() == connectedGames;
    games_ = connectedGames;
    holder_ = 0;
    currentState_ = native::PipeState::Ready;
    if (!same) changed();
}

void NativePipeStatus::reportHeld(uint32_t holderProcessId) {
    const bool same = currentState_.load() == native::PipeState::HeldByOther && holder_.load() == holderProcessId;
    holder_ = holderProcessId;
    currentState_ = native::PipeState::HeldByOther;
    if (!same) changed();
}

void NativePipeStatus::changed() { changes_.notify(); }
