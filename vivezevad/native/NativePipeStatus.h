// What the native games' pipe server tells the window: whether it serves
// the pipe or another program holds the name, and how many games are
// connected. It exists before the server does (the window may ask first)
// and is written only by the server's threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "../common/Listener.h"
#include "PipeAdmission.h"

class NativePipeStatus {
public:
    native::PipeState state() const { return currentState_.load(); }
    int connectedGames() const { return games_.load(); }
    uint32_t holderProcessId() const { return holder_.load(); }
    // The page's line for the current state.
    std::wstring text() const { return native::pipeStatusText(state(), connectedGames(), holderProcessId()); }

    // Told on a server thread after each change.
    Notifier<>& changes() { return changes_; }

    // The server's reports; the listener hears of each change.
    void reportReady(int connectedGames);
    void reportHeld(uint32_t holderProcessId);

private:
    void changed();

    std::atomic<native::PipeState> currentState_{native::PipeState::Starting};
    std::atomic<int> games_{0};
    std::atomic<uint32_t> holder_{0};
    Notifier<> changes_;
};

NativePipeStatus& nativePipeStatus();
