/*
 * Opens the companion's named pipe the way a native game does and exchanges whole messages over it
 * with overlapped I/O, one operation at a time. connect retries until its deadline and then puts
 * the pipe in message read mode. send and receive each clear the shared OVERLAPPED with resetIo,
 * start one operation and pass it to finishIo. finishIo waits for the operation, cancels it on
 * time-out and drops the connection when cancelling does not end it. The static text builders
 * produce the protocol's requests, which handshake and callers send byte for byte.
 */
#include "NativeGameClient.h"

#include <cstdio>
#include <utility>

#include "native/NativeRequest.h"

namespace {

// Zero-pads to at least width digits and never cuts a longer value: padded(7, 3) gives "007",
// while padded(1000, 3) gives "1000".
std::string padded(int value, int width) {
    char text[16];
    snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

}  // namespace

// The value meets the token rule the tool's help prints: it is nonzero, it leaves 0 modulo
// kTokenFirstModulus, and 0 modulo any number is 0.
long long acceptedHandshakeToken() { return native::kTokenFirstModulus; }

NativeGameClient::~NativeGameClient() {
    disconnect();
    // The event is handed to a temporary UniqueHandle that ends with this statement; this runs
    // after disconnect has closed the pipe.
    kit::UniqueHandle(std::exchange(io_.hEvent, nullptr));
}

bool NativeGameClient::connect(const std::wstring& pipeName, DWORD timeoutMs) {
    disconnect();
    // With timeoutMs 2000 the loop keeps retrying until 2000 ms after this call, whether the pipe
    // is missing or busy.
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // As games open it: the server may identify us, never act as us.
        pipe_.reset(CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe_) break;
        error_ = GetLastError();
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        // Busy means every instance is taken, so the client waits for one for the rest of the
        // time; any other error, such as no pipe yet, is retried every 20 ms.
        if (error_ == ERROR_PIPE_BUSY)
            WaitNamedPipeW(pipeName.c_str(), static_cast<DWORD>(deadline - now));
        else
            Sleep(20);  // the server is not there yet
    }
    // In message read mode each ReadFile returns one message and reports ERROR_MORE_DATA when the
    // message is larger than the buffer, which receive depends on.
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr);
    // A manual-reset event, created unsignalled once and kept across reconnections; resetIo clears
    // it before each operation.
    if (!io_.hEvent) io_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return true;
}

void NativeGameClient::disconnect() { pipe_.reset(); }

// Waits for the pending operation of `io`. On time-out it is cancelled; if
// even that does not finish it, the connection is dropped, which ends it
// for sure, so that `io` is never left in use by the system.
bool NativeGameClient::finishIo(BOOL started, DWORD timeoutMs, DWORD& bytes) {
    bytes = 0;
    if (!started) {
        error_ = GetLastError();
        if (error_ != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(io_.hEvent, timeoutMs) != WAIT_OBJECT_0) {
            CancelIo(pipe_.get());
            if (WaitForSingleObject(io_.hEvent, 1000) != WAIT_OBJECT_0) disconnect();
            error_ = WAIT_TIMEOUT;
            return false;
        }
    }
    // Also reached when the operation finished at once; GetOverlappedResult then gives its byte
    // count and any error, such as ERROR_MORE_DATA.
    BOOL ok = GetOverlappedResult(pipe_.get(), &io_, &bytes, FALSE);
    error_ = ok ? ERROR_SUCCESS : GetLastError();
    return ok;
}

bool NativeGameClient::send(const std::string& message, DWORD timeoutMs) {
    if (!connected()) return false;
    resetIo();
    BOOL started = WriteFile(pipe_.get(), message.data(), static_cast<DWORD>(message.size()), nullptr, &io_);
    DWORD written = 0;
    // A write that took fewer bytes than the message counts as a failure.
    return finishIo(started, timeoutMs, written) && written == message.size();
}

std::optional<std::string> NativeGameClient::receive(DWORD timeoutMs) {
    std::string message;
    char buffer[1024];
    while (connected()) {
        resetIo();
        BOOL started = ReadFile(pipe_.get(), buffer, sizeof buffer, nullptr, &io_);
        DWORD bytes = 0;
        bool ok = finishIo(started, timeoutMs, bytes);
        // The bytes of a read that failed with ERROR_MORE_DATA are kept, and the loop reads on
        // until the read that completes the message.
        message.append(buffer, bytes);
        if (ok) return message;
        if (error_ != ERROR_MORE_DATA) return std::nullopt;
    }
    return std::nullopt;
}

void NativeGameClient::resetIo() {
    HANDLE event = io_.hEvent;
    // The OVERLAPPED must not carry the previous operation's state; the event is kept and reset so
    // that the next wait does not see an old signal.
    io_ = OVERLAPPED{};
    io_.hEvent = event;
    ResetEvent(event);
}

std::optional<std::string> NativeGameClient::handshake(long long token, DWORD timeoutMs) {
    // The handshake is sent with send's default 5000 ms; timeoutMs only bounds the wait for the
    // reply.
    if (!send(handshakeText(token))) return std::nullopt;
    std::optional<std::string> reply = receive(timeoutMs);
    if (reply && !reply->empty() && reply->back() == '\0') reply->pop_back();
    return reply;
}

std::string NativeGameClient::handshakeText(long long token) { return "978x" + std::to_string(token); }

// kickText(7) gives "978x0|007"; the targeted form adds "|" and the raw target byte.
std::string NativeGameClient::kickText(int power) { return "978x0|" + padded(power, 3); }

std::string NativeGameClient::kickText(int power, unsigned char targetByte) {
    return kickText(power) + "|" + std::string(1, static_cast<char>(targetByte));
}

std::string NativeGameClient::rumbleText(int power, int durationMs) {
    return "978x1|" + padded(power, 3) + "|" + padded(durationMs, 4);
}

// Here the target byte sits between power and duration: rumbleText(50, 300, 1) gives "978x1|050|",
// then byte 1, then "|0300".
std::string NativeGameClient::rumbleText(int power, int durationMs, unsigned char targetByte) {
    return "978x1|" + padded(power, 3) + "|" + std::string(1, static_cast<char>(targetByte)) + "|" +
           padded(durationMs, 4);
}
