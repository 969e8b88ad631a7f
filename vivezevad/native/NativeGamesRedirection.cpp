#include "NativeGamesRedirection.h"

#include <cstring>
#include <string_view>

#include "../common/Log.h"
#include "../devices/DeviceLibrary.h"
#include "../devices/OutputChannel.h"
#include "TalonixApi.h"

namespace {

constexpr DWORD kPipeBufferBytes = 512;
constexpr DWORD kPipeDefaultTimeoutMs = 1000;
constexpr DWORD kNoNativePauseMs = 500;

struct ClientContext {
    NativeGamesRedirection* server;
    HANDLE pipe;
};

DWORD WINAPI acceptThreadMain(void* server) {
    static_cast<NativeGamesRedirection*>(server)->acceptClients();
}

DWORD WINAPI clientThreadMain(void* param) {
    auto* client = static_cast<ClientContext*>(param);
    client->server->serveClient(client->pipe);
    delete client;
    return 0;
}

}  // namespace

NativeGamesRedirection& nativeGamesRedirection() { return ProcessWide<NativeGamesRedirection>::get(); }

NativeGamesRedirection* existingNativeGamesRedirection() { return ProcessWide<NativeGamesRedirection>::existing(); }

NativeGamesRedirection::NativeGamesRedirection() {
    HANDLE thread = CreateThread(nullptr, 0, acceptThreadMain, this, 0, nullptr);
    if (thread) CloseHandle(thread);  // detached: it runs as long as the process
}

void NativeGamesRedirection::close() {
    for (int slot = 0; slot < kChannelCount; ++slot) outputChannel(slot).setNativeEnabled(false);
    std::lock_guard<std::mutex> guard(clientThreadsLock);
    for (HANDLE thread : clientThreads) CloseHandle(thread);
    clientThreads.clear();
}

void NativeGamesRedirection::acceptClients() {
    for (;;) {
        // Network clients are refused: native games run on this machine.
        HANDLE pipe = CreateNamedPipeW(kNativePipeName, PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                                           PIPE_REJECT_REMOTE_CLIENTS,
                                       PIPE_UNLIMITED_INSTANCES, kPipeBufferBytes, kPipeBufferBytes,
                                       kPipeDefaultTimeoutMs, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            logLineW(L"Pipe companion : CreateNamedPipe failed, GLE=%d.\n", static_cast<int>(GetLastError()));
            ExitThread(0);
        }
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            continue;
        }
        logLineW(L"\nPipe companion : Pipe Server: Main thread awaiting client connection on %ls\n", kNativePipeName);
        auto* context = new ClientContext{this, pipe};
        HANDLE thread = CreateThread(nullptr, 0, clientThreadMain, context, 0, nullptr);
        if (thread) {
            rememberClientThread(thread);
        } else {
            delete context;
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
        }
    }
}

// Finished threads are dropped from the list as new ones arrive, so that a
// long session of games connecting and leaving holds no handles of threads
// long gone.
void NativeGamesRedirection::rememberClientThread(HANDLE thread) {
    std::lock_guard<std::mutex> guard(clientThreadsLock);
    std::erase_if(clientThreads, [](HANDLE old) {
        if (WaitForSingleObject(old, 0) != WAIT_OBJECT_0) return false;
        CloseHandle(old);
        return true;
    });
    clientThreads.push_back(thread);
}

void NativeGamesRedirection::serveClient(HANDLE pipe) {
    if (pipe == nullptr) {
        logLine("\nPipe companion : ERROR - Pipe Server Failure:\n");
        logLine("Pipe companion :    InstanceThread got an unexpected NULL value in lpvParam.\n");
        logLine("Pipe companion :    InstanceThread exitting.\n");
        return;
    }
    // One byte more than a message can hold: the text is terminated where
    // the read ended, so a short message never shows bytes of a longer one.
    auto* request = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, native::kMaxMessageBytes + 1));
    if (request == nullptr) {
        logLine("\nPipe companion : ERROR - Pipe Server Failure:\n");
        logLine("Pipe companion :    InstanceThread got an unexpected NULL heap allocation.\n");
        logLine("Pipe companion :    InstanceThread exitting.\n");
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
        return;
    }
    bool authorised = false;
    for (;;) {
        DWORD bytesRead = 0;
        BOOL ok = ReadFile(pipe, request, native::kMaxMessageBytes, &bytesRead, nullptr);
        DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (noChannelNative()) {
            Sleep(kNoNativePauseMs);
            continue;
        }
        if (ok && bytesRead > 0) {
            request[bytesRead] = '\0';
            bool valid = native::hasMarker(std::string_view(request));
            logLine("Received message validity = %d\n", valid ? 1 : 0);
            if (valid) authorised = handleRequest(pipe, request, authorised);
            continue;
        }
        if (error == ERROR_BROKEN_PIPE)
            logLine("Pipe companion : InstanceThread: client disconnected, GLE=%d.\n", static_cast<int>(error));
        else
            logLine("Pipe companion : InstanceThread ReadFile failed, GLE=%d.\n", static_cast<int>(error));
        break;
    }
    HeapFree(GetProcessHeap(), 0, request);
    // The instance is finished with: free it for good rather than leak it.
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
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

void NativeGamesRedirection::replyToHandshake(HANDLE pipe) {
    Sleep(1);
    unsigned level = static_cast<unsigned>(GetBatteryLevel()) & 0xFFu;
    std::string reply = native::handshakeReply(level);
    logLine("battery level : read = %d ; sent = %s\n", static_cast<int>(level),
            reply.c_str() + native::kReplyLevelPosition);
    DWORD toWrite = static_cast<DWORD>(reply.size() + 1);  // with its NUL
    DWORD written = 0;
    BOOL ok = WriteFile(pipe, reply.c_str(), toWrite, &written, nullptr);
    logLine("cbWritten=%d\n", static_cast<int>(written));
    if (!ok || written < toWrite)
        logLineW(L"Pipe companion : InstanceThread WriteFile failed, GLE=%d.\n", static_cast<int>(GetLastError()));
}

void NativeGamesRedirection::applyNativeRequest(native::RequestKind kind, int32_t power, int32_t durationMs,
                                                OutputChannel& channel) {
    if (!channel.nativeEnabled) return;
    native::NativeOutput output = native::scaleNativeRequest(kind, power, durationMs, channel.nativeKickPowerCoef,
                                                             channel.nativeRumblePowerCoef, channel.nativeDurationCoef);
    switch (output.type) {
        case native::NativeOutput::Type::Kick: deviceLibrary().kick(output.power, channel.channelCode); break;
        case native::NativeOutput::Type::Rumble:
            deviceLibrary().rumble(output.power, output.seconds, channel.channelCode);
            break;
        case native::NativeOutput::Type::None: break;
    }
}
