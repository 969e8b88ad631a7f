#include "NativePipeStatus.h"

NativePipeStatus& nativePipeStatus() {
    static NativePipeStatus status;
    return status;
}

void NativePipeStatus::reportReady(int connectedGames) {
    const bool same = currentState.load() == native::PipeState::Ready && games.load() == connectedGames;
    games = connectedGames;
    holder = 0;
    currentState = native::PipeState::Ready;
    if (!same) changed();
}

void NativePipeStatus::reportHeld(uint32_t holderProcessId) {
    const bool same = currentState.load() == native::PipeState::HeldByOther && holder.load() == holderProcessId;
    holder = holderProcessId;
    currentState = native::PipeState::HeldByOther;
    if (!same) changed();
}

void NativePipeStatus::changed() {
    if (Listener heard = listener.load()) heard();
}
