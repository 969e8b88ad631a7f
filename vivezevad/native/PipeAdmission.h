// The native pipe's limits and what it tells the user: where a new
// connection goes when every place is taken, how long to wait before
// trying again for a pipe name that another program holds, and the status
// line of the native games' page. Free of Win32, so that it is tested
// natively.
#pragma once

#include <cstdint>
#include <string>

namespace native {

// Connections served at once. Each has a thread of its own; a game keeps
// one connection, so this is far more than a machine runs games at a time.
constexpr int kMaxConnections = 32;
// A connection that has not authorised (passing handshake) for this long
// is closed: it holds a place that a game may need.
constexpr uint32_t kAuthoriseWithinMs = 10000;
// Back-off between attempts to serve a pipe name that another program
// holds (or that could not be created): doubled from the first to the
// longest, never given up.
constexpr uint32_t kFirstRetryMs = 250;
constexpr uint32_t kLongestRetryMs = 5000;

enum class ConnectionState { Free, Unauthorised, Authorised };

struct ConnectionPlace {
    ConnectionState state = ConnectionState::Free;
    uint64_t acceptedOrder = 0;  // grows with every connection accepted
};

struct Placement {
    int slot = -1;        // -1: no place (every connection has authorised)
    bool evicts = false;  // the connection in `slot` is closed first
};

// A free place when there is one; else the place of the oldest connection
// that has not authorised, which the new one takes; else none. An idle
// connection never locks a game out, and an authorised game keeps its
// connection as long as it likes.
Placement placeNewConnection(const ConnectionPlace* places, int count);

// The pause before the next attempt, after a pause of `lastMs` (0: none yet).
uint32_t nextRetryMs(uint32_t lastMs);

enum class PipeState {
    Starting,     // the server has not tried the name yet
    Ready,        // games are served
    HeldByOther,  // another program created the pipe first
};

// The line on the "NATIVE GAME CUSTOMIZATION" page; `holderProcessId` 0
// when Windows did not tell it. Empty while starting.
std::wstring pipeStatusText(PipeState state, int connectedGames, uint32_t holderProcessId);

}  // namespace native
