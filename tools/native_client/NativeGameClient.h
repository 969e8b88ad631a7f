// A native game's end of the companion's pipe: connect, handshake, send
// kick and rumble requests in any of the protocol's forms, read replies.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "shared/Win32Kit.h"

class NativeGameClient {
public:
    NativeGameClient() = default;
    ~NativeGameClient();
    NativeGameClient(const NativeGameClient&) = delete;
    NativeGameClient& operator=(const NativeGameClient&) = delete;

    // Waits up to timeoutMs for a free pipe instance; false (with the
    // Windows error in lastError()) when none comes.
    bool connect(const std::wstring& pipeName, DWORD timeoutMs);
    void disconnect();
    bool connected() const { return static_cast<bool>(pipe_); }

    // Sends one message, exactly these bytes; false when it fails or is
    // not taken within timeoutMs.
    bool send(const std::string& message, DWORD timeoutMs = 5000);
    // Reads one message; nothing when none arrives within timeoutMs or the
    // pipe broke.
    std::optional<std::string> receive(DWORD timeoutMs);

    // "978x<token>"; returns the reply (without its NUL) if one comes.
    std::optional<std::string> handshake(long long token, DWORD timeoutMs);

    DWORD lastError() const { return error_; }

    // Request texts of the protocol. Powers and durations are zero-padded
    // to their field widths (3 and 4 characters).
    static std::string handshakeText(long long token);
    static std::string kickText(int power);  // no target: both rifles
    static std::string kickText(int power, unsigned char targetByte);
    static std::string rumbleText(int power, int durationMs);  // every named channel
    static std::string rumbleText(int power, int durationMs, unsigned char targetByte);

private:
    bool finishIo(BOOL started, DWORD timeoutMs, DWORD& bytes);
    void resetIo();

    kit::UniqueHandle pipe_;
    OVERLAPPED io_{};  // the one operation in flight; a member, so that it outlives a time-out
    DWORD error_ = 0;
};

// A valid handshake token for the companion's token rule.
long long acceptedHandshakeToken();
