#include "NativeGamesRedirection.h"
#include "shared/Win32Kit.h"

#include <sddl.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "../common/Log.h"
#include "../devices/DeviceLibrary.h"
#include "../devices/OutputChannel.h"
#include "NativePipeStatus.h"
#include "TalonixApi.h"

namespace {

constexpr DWORD kPipeBufferBytes = 512;
constexpr DWORD kPipeDefaultTimeoutMs = 1000;
constexpr DWORD kNoNativePauseMs = 500;
// A reply the client does not take within this time is given up.
constexpr DWORD kReplyWriteTimeoutMs = 1000;
// How long a connection asked to make room may take to end.
constexpr DWORD kMakeRoomTimeoutMs = 2000;
// The client threads' stack reservation: the request path is shallow, and
// a 32-bit process has little address space to spare.
constexpr SIZE_T kClientStackBytes = 256 * 1024;

DWORD WINAPI acceptThreadMain(void* server) { static_cast<NativeGamesRedirection*>(server)->acceptClients(); }

DWORD WINAPI clientThreadMain(void* param) {
    auto* connection = static_cast<NativeGamesRedirection::Connection*>(param);
    connection->server->serveClient(connection);
    return 0;
}

// The user running the companion as a SID string ("S-1-5-21-..."); empty
// when Windows does not tell it.
std::wstring currentUserSid() {
    kit::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return L"";
    alignas(TOKEN_USER) unsigned char buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD length = 0;
    std::wstring text;
    if (GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &length)) {
        wchar_t* sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
    }
    return text;
}

// Full access for SYSTEM and the companion's user, nothing for anybody
// else; not inherited from the pipe namespace's defaults. Kept for the
// process's life: every instance is created with it.
SECURITY_ATTRIBUTES pipeSecurity() {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    const std::wstring user = currentUserSid();
    const std::wstring sddl = L"D:P(A;;GA;;;SY)" + (user.empty() ? L"" : L"(A;;GA;;;" + user + L")");
    if (user.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
        logLine(
            "Pipe companion : the pipe's security descriptor could not be made (GLE=%d): the system's default "
            "is used.\n",
            static_cast<int>(GetLastError()));
        attributes.lpSecurityDescriptor = nullptr;
    }
    return attributes;
}

// The process that serves the pipe name, asked as its client would (with
// no right to act as us); 0 when Windows does not tell it (no free
// instance, or its descriptor refuses us).
DWORD pipeServerProcessId() {
    const kit::UniqueHandle probe(CreateFileW(kNativePipeName, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                              SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!probe) return 0;
    ULONG processId = 0;
    if (!GetNamedPipeServerProcessId(probe.get(), &processId)) processId = 0;
    return processId;
}

// Whether this instance is the only one of its name. Where the system does
// not enforce FILE_FLAG_FIRST_PIPE_INSTANCE, another program's instances
// show in the count.
bool onlyInstance(HANDLE pipe) {
    DWORD instances = 0;
    if (!GetNamedPipeHandleStateW(pipe, nullptr, &instances, nullptr, nullptr, nullptr, 0)) return true;
    return instances <= 1;
}

}  // namespace

NativeGamesRedirection& nativeGamesRedirection() { return ProcessWide<NativeGamesRedirection>::get(); }

NativeGamesRedirection* existingNativeGamesRedirection() { return ProcessWide<NativeGamesRedirection>::existing(); }

NativeGamesRedirection::NativeGamesRedirection() : security_(pipeSecurity()) {
    for (Connection& connection : connections_) {
        connection.server = this;
        connection.prepareEvents();  // tried again when the place is taken
    }
    if (!kit::startDetachedThread(acceptThreadMain, this))  // it runs as long as the process
        logLine("Pipe companion : the accept thread could not start, GLE=%d.\n", static_cast<int>(GetLastError()));
}

void NativeGamesRedirection::close() {
    for (int slot = 0; slot < kChannelCount; ++slot) outputChannel(slot).setNativeEnabled(false);
}

// Network clients are refused: native games run on this machine.
HANDLE NativeGamesRedirection::createInstance(DWORD firstInstanceFlag) {
    HANDLE pipe = CreateNamedPipeW(kNativePipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | firstInstanceFlag,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes, kPipeDefaultTimeoutMs,
                                   &security_);
    if (pipe != INVALID_HANDLE_VALUE) ++instancesHeld_;
    return pipe;
}

void NativeGamesRedirection::releaseInstance(HANDLE pipe) {
    kit::UniqueHandle instance(pipe);
    DisconnectNamedPipe(instance.get());
    instance.reset();
    --instancesHeld_;
}

// The next listening instance, while we hold others: the name is ours.
HANDLE NativeGamesRedirection::createNextInstance() {
    HANDLE pipe = createInstance(0);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    logLineW(L"Pipe companion : CreateNamedPipe failed, GLE=%d.\n", static_cast<int>(GetLastError()));
    return nullptr;
}

HANDLE NativeGamesRedirection::createFirstInstance() {
    HANDLE pipe = createInstance(FILE_FLAG_FIRST_PIPE_INSTANCE);
    DWORD error = pipe == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (pipe != INVALID_HANDLE_VALUE && !onlyInstance(pipe)) {
        releaseInstance(pipe);  // ours would only take a share of the games' connections
        pipe = INVALID_HANDLE_VALUE;
        error = ERROR_ACCESS_DENIED;
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        reportHolder(error);
        return nullptr;
    }
    if (heldByOther_) logLine("Pipe companion : the pipe is free again: native games are served.\n");
    heldByOther_ = false;
    lastCreateError_ = 0;
    reportReady();
    return pipe;
}

// ERROR_ACCESS_DENIED (or ERROR_PIPE_BUSY) for a first instance: the name
// exists, and it is not ours. Any other failure is logged as such.
void NativeGamesRedirection::reportHolder(DWORD createError) {
    if (createError != ERROR_ACCESS_DENIED && createError != ERROR_PIPE_BUSY) {
        if (createError != lastCreateError_)
            logLineW(L"Pipe companion : CreateNamedPipe failed, GLE=%d.\n", static_cast<int>(createError));
        lastCreateError_ = createError;
        return;
    }
    if (heldByOther_) return;  // said when it began; asked again, the holder may have no instance free
    const DWORD holder = pipeServerProcessId();
    if (holder)
        logLine(
            "Pipe companion : the pipe is held by another program (process %lu): trying again until it is "
            "free.\n",
            static_cast<unsigned long>(holder));
    else
        logLine("Pipe companion : the pipe is held by another program: trying again until it is free.\n");
    heldByOther_ = true;
    nativePipeStatus().reportHeld(holder);
}

bool NativeGamesRedirection::waitForClient(HANDLE pipe, HANDLE connected) {
    OVERLAPPED io{};
    io.hEvent = connected;
    if (ConnectNamedPipe(pipe, &io)) return true;
    switch (GetLastError()) {
        case ERROR_PIPE_CONNECTED:
            return true;
        case ERROR_IO_PENDING: {
            DWORD unused = 0;
            return GetOverlappedResult(pipe, &io, &unused, TRUE) != FALSE;
        }
        default:
            return false;
    }
}

void NativeGamesRedirection::acceptClients() {
    HANDLE connected = nullptr;
    HANDLE listening = nullptr;
    uint32_t retryMs = 0;
    for (;;) {
        if (!connected) connected = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The first instance claims the name; the next ones are made while
        // another of ours is still held, so the name is never free between.
        if (connected && !listening) listening = instancesHeld_ > 0 ? createNextInstance() : createFirstInstance();
        if (!listening) {
            retryMs = native::nextRetryMs(retryMs);
            Sleep(retryMs);
            continue;
        }
        retryMs = 0;
        HANDLE pipe = listening;
        listening = nullptr;
        const bool clientCame = waitForClient(pipe, connected);
        listening = createNextInstance();
        if (!clientCame) {  // it came and went at once
            releaseInstance(pipe);
            continue;
        }
        logLineW(L"\nPipe companion : Pipe Server: Main thread awaiting client connection on %ls\n", kNativePipeName);
        admit(pipe);
    }
}

void NativeGamesRedirection::admit(HANDLE pipe) {
    Connection* connection = nullptr;
    if (!placeConnection(pipe, connection)) {
        releaseInstance(pipe);
        return;
    }
    // Detached: its place's `ended` tells when it is done.
    if (kit::startDetachedThread(clientThreadMain, connection, kClientStackBytes, STACK_SIZE_PARAM_IS_A_RESERVATION))
        return;
    logLine("Pipe companion : no thread for a new connection (GLE=%d): connection refused.\n",
            static_cast<int>(GetLastError()));
    releaseInstance(pipe);
    std::lock_guard<std::mutex> guard(connectionsLock_);
    connection->pipe = nullptr;
    connection->place.state = native::ConnectionState::Free;
}

// Each place's events are made once and kept: the handle count stays flat
// however many connections come and go.
bool NativeGamesRedirection::Connection::prepareEvents() {
    for (HANDLE* event : {&readDone, &closeAsked, &ended})
        if (!*event) *event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return readDone && closeAsked && ended;
}

// Finds the new connection its place: a free one, or the place of the
// oldest connection that has not authorised, once that one has ended.
bool NativeGamesRedirection::placeConnection(HANDLE pipe, Connection*& connection) {
    native::Placement placement;
    {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        native::ConnectionPlace places[native::kMaxConnections];
        for (int slot = 0; slot < native::kMaxConnections; ++slot) places[slot] = connections_[slot].place;
        placement = native::placeNewConnection(places, native::kMaxConnections);
    }
    if (placement.slot < 0) {
        logLine("Pipe companion : %d games are connected: connection refused.\n", native::kMaxConnections);
        return false;
    }
    Connection& place = connections_[placement.slot];
    if (placement.evicts) {
        logLine(
            "Pipe companion : %d connections: the oldest one that has not authorised is closed for a new "
            "one.\n",
            native::kMaxConnections);
        SetEvent(place.closeAsked);
        if (WaitForSingleObject(place.ended, kMakeRoomTimeoutMs) != WAIT_OBJECT_0) {
            logLine("Pipe companion : the connection asked to make room did not end: connection refused.\n");
            return false;
        }
    }
    if (!place.prepareEvents()) {
        logLine("Pipe companion : no events for a new connection (GLE=%d): connection refused.\n",
                static_cast<int>(GetLastError()));
        return false;
    }
    ResetEvent(place.closeAsked);
    ResetEvent(place.ended);
    std::lock_guard<std::mutex> guard(connectionsLock_);
    place.pipe = pipe;
    place.place = {native::ConnectionState::Unauthorised, ++acceptedCount_};
    connection = &place;
    return true;
}

// One message, or why there is none: the read failed (the client left, a
// message too long), another connection needs the place, or the
// connection has not authorised in time (waitMs, 0 when the time is up).
NativeGamesRedirection::Read NativeGamesRedirection::readMessage(Connection& connection, DWORD waitMs) {
    Read read;
    // Asked before reading: a client that writes without pause always has
    // a message ready, which would win every wait.
    if (WaitForSingleObject(connection.closeAsked, 0) == WAIT_OBJECT_0) {
        read.end = ReadEnd::CloseAsked;
        return read;
    }
    if (waitMs == 0) {
        read.end = ReadEnd::Unauthorised;
        return read;
    }
    OVERLAPPED io{};
    io.hEvent = connection.readDone;
    if (!ReadFile(connection.pipe, connection.request, native::kMaxMessageBytes, nullptr, &io) &&
        GetLastError() != ERROR_IO_PENDING) {
        read.error = GetLastError();
        return read;
    }
    HANDLE waits[] = {connection.readDone, connection.closeAsked};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, waitMs);
    if (woken != WAIT_OBJECT_0) {
        CancelIo(connection.pipe);
        GetOverlappedResult(connection.pipe, &io, &read.bytes, TRUE);
        read.end = woken == WAIT_TIMEOUT ? ReadEnd::Unauthorised : ReadEnd::CloseAsked;
        return read;
    }
    if (GetOverlappedResult(connection.pipe, &io, &read.bytes, FALSE))
        read.end = ReadEnd::Message;
    else
        read.error = GetLastError();
    return read;
}

void NativeGamesRedirection::serveClient(Connection* connection) {
    if (connection == nullptr || connection->pipe == nullptr) {
        logLine("\nPipe companion : ERROR - Pipe Server Failure:\n");
        logLine("Pipe companion :    InstanceThread got an unexpected NULL value in lpvParam.\n");
        logLine("Pipe companion :    InstanceThread exitting.\n");
        return;
    }
    bool authorised = false;
    ULONGLONG unauthorisedSince = GetTickCount64();
    for (;;) {
        const ULONGLONG waited = GetTickCount64() - unauthorisedSince;
        const DWORD waitMs = authorised                             ? INFINITE
                             : waited >= native::kAuthoriseWithinMs ? 0
                                                                    : native::kAuthoriseWithinMs - waited;
        Read read = readMessage(*connection, waitMs);
        if (read.end == ReadEnd::CloseAsked) {
            logLine("Pipe companion : InstanceThread: closed to make room for a new connection.\n");
            break;
        }
        if (read.end == ReadEnd::Unauthorised) {
            logLine("Pipe companion : InstanceThread: no passing handshake within %u s, connection closed.\n",
                    static_cast<unsigned>(native::kAuthoriseWithinMs / 1000));
            break;
        }
        if (read.end == ReadEnd::Failed) {
            if (read.error == ERROR_BROKEN_PIPE)
                logLine("Pipe companion : InstanceThread: client disconnected, GLE=%d.\n",
                        static_cast<int>(read.error));
            else
                logLine("Pipe companion : InstanceThread ReadFile failed, GLE=%d.\n", static_cast<int>(read.error));
            break;
        }
        if (read.bytes == 0) {
            logLine("Pipe companion : empty message ignored.\n");
            continue;
        }
        // Nobody takes native requests: the message is dropped after a
        // pause (a place asked for ends the pause).
        if (noChannelNative()) {
            WaitForSingleObject(connection->closeAsked, kNoNativePauseMs);
            continue;
        }
        connection->request[read.bytes] = '\0';
        bool valid = native::hasMarker(std::string_view(connection->request, read.bytes));
        logLine("Received message validity = %d\n", valid ? 1 : 0);
        if (!valid) continue;
        const bool nowAuthorised = handleRequest(connection->pipe, connection->request, authorised);
        if (nowAuthorised == authorised) continue;
        authorised = nowAuthorised;
        if (!authorised) unauthorisedSince = GetTickCount64();
        setAuthorised(*connection, authorised);
    }
    endConnection(*connection);
}

void NativeGamesRedirection::setAuthorised(Connection& connection, bool authorised) {
    {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        connection.place.state =
            authorised ? native::ConnectionState::Authorised : native::ConnectionState::Unauthorised;
    }
    reportReady();
}

// The instance is finished with: freed for good rather than leaked, and
// its place free for the next connection. The thread touches the place no
// more after this (free and ended are set together, under the lock the
// accept thread takes the place with).
void NativeGamesRedirection::endConnection(Connection& connection) {
    releaseInstance(connection.pipe);
    {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        connection.pipe = nullptr;
        connection.place.state = native::ConnectionState::Free;
        SetEvent(connection.ended);
    }
    reportReady();
}

void NativeGamesRedirection::reportReady() {
    if (heldByOther_) return;
    int games = 0;
    {
        std::lock_guard<std::mutex> guard(connectionsLock_);
        for (const Connection& connection : connections_)
            games += connection.place.state == native::ConnectionState::Authorised;
    }
    nativePipeStatus().reportReady(games);
}

bool NativeGamesRedirection::handleRequest(HANDLE pipe, const char* text, bool authorised) {
    logLine("Pipe companion : received request : %s\n", text);
    size_t length = strnlen(text, native::kMaxMessageBytes + 1);
    std::string_view request(text, length);
    if (native::isHandshake(request)) {
        if (length >= native::kMaxMessageBytes) return false;  // not terminated within the message
        if (!native::tokenAccepted(native::handshakeToken(request))) return false;
        replyToHandshake(pipe);
        return true;
    }
    if (!authorised) return false;
    native::HapticRequest haptic = native::parseHapticRequest(request);
    if (outputChannel(-1).channelCode != kAllChannelCode) {
        for (int slot = 0; slot < kAllChannelSlot; ++slot) {
            OutputChannel& channel = outputChannel(slot);
            if (native::targetReaches(haptic.target, channel.channelCode))
                applyNativeRequest(haptic.kind, haptic.power, haptic.durationMs, channel);
        }
    } else {
        applyNativeRequest(haptic.kind, haptic.power, haptic.durationMs, outputChannel(kAllChannelSlot));
    }
    return true;
}

// The reply is written as one message; a client that does not take it
// (its pipe buffer full) holds its connection's thread no longer than
// kReplyWriteTimeoutMs. The overlapped write works on pipes opened either way.
void NativeGamesRedirection::replyToHandshake(HANDLE pipe) {
    Sleep(1);
    unsigned level = static_cast<unsigned>(GetBatteryLevel()) & 0xFFu;
    std::string reply = native::handshakeReply(level);
    logLine("battery level : read = %d ; sent = %s\n", static_cast<int>(level),
            reply.c_str() + native::kReplyLevelPosition);
    DWORD toWrite = static_cast<DWORD>(reply.size() + 1);  // with its NUL
    DWORD written = 0;
    OVERLAPPED io{};
    io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = io.hEvent && WriteFile(pipe, reply.c_str(), toWrite, nullptr, &io);
    if (!ok && io.hEvent && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(io.hEvent, kReplyWriteTimeoutMs) != WAIT_OBJECT_0) CancelIo(pipe);
        ok = GetOverlappedResult(pipe, &io, &written, TRUE);
    } else if (ok) {
        GetOverlappedResult(pipe, &io, &written, TRUE);
    }
    DWORD error = GetLastError();
    kit::UniqueHandle(std::exchange(io.hEvent, nullptr));
    logLine("cbWritten=%d\n", static_cast<int>(written));
    if (!ok || written < toWrite)
        logLineW(L"Pipe companion : InstanceThread WriteFile failed, GLE=%d.\n", static_cast<int>(error));
}

void NativeGamesRedirection::applyNativeRequest(native::RequestKind kind, int32_t power, int32_t durationMs,
                                                OutputChannel& channel) {
    if (!channel.nativeEnabled) return;
    native::NativeOutput output = native::scaleNativeRequest(kind, power, durationMs, channel.nativeKickPowerCoef,
                                                             channel.nativeRumblePowerCoef, channel.nativeDurationCoef);
    switch (output.type) {
        case native::NativeOutput::Type::Kick:
            deviceLibrary().kick(output.power, channel.channelCode);
            break;
        case native::NativeOutput::Type::Rumble:
            deviceLibrary().rumble(output.power, output.seconds, channel.channelCode);
            break;
        case native::NativeOutput::Type::None:
            break;
    }
}
