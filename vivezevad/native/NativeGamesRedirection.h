// The native games' pipe server: an accept thread that creates pipe
// instances and one thread per connected game that reads, checks and
// carries out its requests on the output channels.
//
// Other programs share the machine, so the pipe defends itself: only the
// user running the companion and SYSTEM may open it (remote clients are
// refused), its first instance is created only if the name is free (a
// program that took the name first is shown, and the name tried again with
// back-off), at most native::kMaxConnections connections are served at
// once and a connection that does not authorise within
// native::kAuthoriseWithinMs is closed. When every place is taken, a new
// connection takes the place of the oldest one that has not authorised.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "NativeRequest.h"
#include "PipeAdmission.h"
#include "../common/ProcessWide.h"

class OutputChannel;

constexpr wchar_t kNativePipeName[] = L"\\\\.\\pipe\\Talonix_SoftwarePipe";

class NativeGamesRedirection {
public:
    // One connected client, in a place of the server's fixed table: nothing
    // is allocated per connection but its thread.
    struct Connection {
        HANDLE pipe = nullptr;
        HANDLE readDone = nullptr;    // the overlapped read's event
        HANDLE closeAsked = nullptr;  // set when another connection takes this place
        HANDLE ended = nullptr;       // set when its thread is done with the place
        native::ConnectionPlace place;
        NativeGamesRedirection* server = nullptr;
        // One byte more than a message can hold: the text is terminated
        // where the read ended, so a short message never shows bytes of a
        // longer one.
        char request[native::kMaxMessageBytes + 1] = {};

        bool prepareEvents();
    };

    // Stops taking native requests on every channel; called on the way
    // out, right before the process ends.
    void close();

    // Handles one request (a NUL-terminated message of at most 512 bytes)
    // of the client on `pipe`; returns the connection's new authorised flag.
    bool handleRequest(HANDLE pipe, const char* text, bool authorised);

    // Carries out one request on one channel, through its native multipliers.
    static void applyNativeRequest(native::RequestKind kind, int32_t power, int32_t durationMs, OutputChannel& channel);

    // The accept thread's and the client threads' bodies.
    [[noreturn]] void acceptClients();
    void serveClient(Connection* connection);

private:
    friend class ProcessWide<NativeGamesRedirection>;
    NativeGamesRedirection();  // starts the accept thread

    enum class ReadEnd { Message, Failed, CloseAsked, Unauthorised };
    struct Read {
        ReadEnd end = ReadEnd::Failed;
        DWORD bytes = 0;
        DWORD error = ERROR_SUCCESS;
    };

    // The first instance, made only when the name is free; null when
    // another program holds it or it could not be made (logged).
    HANDLE createFirstInstance();
    HANDLE createInstance(DWORD firstInstanceFlag);
    HANDLE createNextInstance();
    void releaseInstance(HANDLE pipe);
    void reportHolder(DWORD createError);
    bool waitForClient(HANDLE pipe, HANDLE connected);
    void admit(HANDLE pipe);
    bool placeConnection(HANDLE pipe, Connection*& connection);
    Read readMessage(Connection& connection, DWORD waitMs);
    void endConnection(Connection& connection);
    void setAuthorised(Connection& connection, bool authorised);
    void reportReady();
    void replyToHandshake(HANDLE pipe);

    SECURITY_ATTRIBUTES security_{};
    std::atomic<bool> heldByOther_{false};  // written by the accept thread
    DWORD lastCreateError_ = 0;             // accept thread only
    uint64_t acceptedCount_ = 0;            // accept thread only
    std::atomic<int> instancesHeld_{0};
    std::mutex connectionsLock_;  // the places' states
    Connection connections_[native::kMaxConnections];
};

// Creates the server (and starts its accept thread) on first call.
NativeGamesRedirection& nativeGamesRedirection();
NativeGamesRedirection* existingNativeGamesRedirection();
