// The native games' pipe server: an accept thread that creates pipe
// instances and one thread per connected game that reads, checks and
// carries out its requests on the output channels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "NativeRequest.h"
#include "../common/ProcessWide.h"

class OutputChannel;

constexpr wchar_t kNativePipeName[] = L"\\\\.\\pipe\\Talonix_SoftwarePipe";

class NativeGamesRedirection {
public:
    // Stops taking native requests on every channel and forgets the client
    // threads; called on the way out, right before the process ends.
    void close();

    // Handles one request (a NUL-terminated message of at most 512 bytes)
    // of the client on `pipe`; returns the connection's new authorised flag.
    bool handleRequest(HANDLE pipe, const char* text, bool authorised);

    // Carries out one request on one channel, through its native multipliers.
    static void applyNativeRequest(native::RequestKind kind, int32_t power, int32_t durationMs,
                                   OutputChannel& channel);

    // The accept thread's and the client threads' bodies.
    [[noreturn]] void acceptClients();
    void serveClient(HANDLE pipe);

private:
    friend class ProcessWide<NativeGamesRedirection>;
    NativeGamesRedirection();  // starts the accept thread

    void rememberClientThread(HANDLE thread);
    void replyToHandshake(HANDLE pipe);

    std::mutex clientThreadsLock;
    std::vector<HANDLE> clientThreads;
};

// Creates the server (and starts its accept thread) on first call.
NativeGamesRedirection& nativeGamesRedirection();
NativeGamesRedirection* existingNativeGamesRedirection();
