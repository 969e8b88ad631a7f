#include "Log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <string>

namespace {

std::mutex logLock;
HANDLE logFile = INVALID_HANDLE_VALUE;

void writeLocked(const char* text, size_t length) {
    fwrite(text, 1, length, stdout);
    fflush(stdout);
    if (logFile != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(logFile, text, static_cast<DWORD>(length), &written, nullptr);
    }
}

}  // namespace

void openLogFile() {
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"TALONIX_LOG_FILE", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::lock_guard<std::mutex> guard(logLock);
    if (logFile != INVALID_HANDLE_VALUE) return;
    logFile = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void logLine(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    std::lock_guard<std::mutex> guard(logLock);
    writeLocked(buffer, length);
}

void logLineW(const wchar_t* format, ...) {
    wchar_t wide[1024];
    va_list args;
    va_start(args, format);
    int n = vswprintf(wide, sizeof wide / sizeof wide[0], format, args);
    va_end(args);
    if (n < 0) return;
    char narrow[4096];
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, n, narrow, sizeof narrow, nullptr, nullptr);
    if (length <= 0) return;
    std::lock_guard<std::mutex> guard(logLock);
    writeLocked(narrow, static_cast<size_t>(length));
}
