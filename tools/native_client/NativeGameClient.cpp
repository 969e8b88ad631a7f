#include "NativeGameClient.h"

#include <cstdio>

#include "native/NativeRequest.h"

namespace {

std::string padded(int value, int width) {
    char text[16];
    snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

}  // namespace

long long acceptedHandshakeToken() { return native::kTokenFirstModulus; }

NativeGameClient::~NativeGameClient() {
    disconnect();
    if (readEvent) CloseHandle(readEvent);
}

bool NativeGameClient::connect(const std::wstring& pipeName, DWORD timeoutMs) {
    disconnect();
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        pipe = CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) break;
        error = GetLastError();
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeW(pipeName.c_str(), static_cast<DWORD>(deadline - now));
        else
            Sleep(20);  // the server is not there yet
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    if (!readEvent) readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return true;
}

void NativeGameClient::disconnect() {
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    pipe = INVALID_HANDLE_VALUE;
}

bool NativeGameClient::send(const std::string& message) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = readEvent;
    DWORD written = 0;
    if (!WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), nullptr, &overlapped)) {
        error = GetLastError();
        if (error != ERROR_IO_PENDING) return false;
    }
    if (!GetOverlappedResult(pipe, &overlapped, &written, TRUE)) {
        error = GetLastError();
        return false;
    }
    return written == message.size();
}

std::optional<std::string> NativeGameClient::receive(DWORD timeoutMs) {
    std::string message;
    char buffer[1024];
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = readEvent;
        DWORD bytes = 0;
        BOOL ok = ReadFile(pipe, buffer, sizeof buffer, nullptr, &overlapped);
        error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(readEvent, timeoutMs) != WAIT_OBJECT_0) {
                CancelIo(pipe);
                GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
                error = WAIT_TIMEOUT;
                return std::nullopt;
            }
        }
        ok = GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
        error = ok ? ERROR_SUCCESS : GetLastError();
        message.append(buffer, bytes);
        if (ok) return message;
        if (error != ERROR_MORE_DATA) return std::nullopt;
    }
}

std::optional<std::string> NativeGameClient::handshake(long long token, DWORD timeoutMs) {
    if (!send(handshakeText(token))) return std::nullopt;
    std::optional<std::string> reply = receive(timeoutMs);
    if (reply && !reply->empty() && reply->back() == '\0') reply->pop_back();
    return reply;
}

std::string NativeGameClient::handshakeText(long long token) { return "978x" + std::to_string(token); }

std::string NativeGameClient::kickText(int power) { return "978x0|" + padded(power, 3); }

std::string NativeGameClient::kickText(int power, unsigned char targetByte) {
    return kickText(power) + "|" + std::string(1, static_cast<char>(targetByte));
}

std::string NativeGameClient::rumbleText(int power, int durationMs) {
    return "978x1|" + padded(power, 3) + "|" + padded(durationMs, 4);
}

std::string NativeGameClient::rumbleText(int power, int durationMs, unsigned char targetByte) {
    return "978x1|" + padded(power, 3) + "|" + std::string(1, static_cast<char>(targetByte)) + "|" +
           padded(durationMs, 4);
}
