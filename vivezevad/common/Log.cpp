#include "Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string_view>

#include "LogQueue.h"
#include "RotatingLogFile.h"
#include "shared/Win32Kit.h"

namespace {

// About 20,000 ordinary lines: room for any burst the program makes itself.
constexpr size_t kQueueBytes = 1 << 20;

std::atomic<HANDLE> logFile{INVALID_HANDLE_VALUE};
std::atomic<HANDLE> console{INVALID_HANDLE_VALUE};
// The log a user can send; written only by the writer thread once published.
std::atomic<RotatingLogFile*> diskLog{nullptr};

void writeAll(HANDLE target, std::string_view bytes) {
    if (target == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(target, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

void writeToConsole(std::string_view bytes) { writeAll(console.load(), bytes); }

// The console has a writer of its own: a console that blocks (a selection
// on Windows, a console host still making its window at start-up) must not
// keep lines from the file.
LogQueue& consoleQueue() {
    static LogQueue* const created = new LogQueue(kQueueBytes, writeToConsole);  // lives until the process ends
    return *created;
}

void writeOut(std::string_view bytes) {
    writeAll(logFile.load(), bytes);
    if (RotatingLogFile* disk = diskLog.load()) disk->write(bytes);
    consoleQueue().push(bytes);
}

LogQueue& queue() {
    static LogQueue* const created = new LogQueue(kQueueBytes, writeOut);  // lives until the process ends
    return *created;
}

}  // namespace

void openDiskLog() {
    if (diskLog.load()) return;
    const std::wstring folder = companionLogFolder();
    auto* disk = new RotatingLogFile(folder, L"Vivezevad");  // lives until the process ends
    if (!folder.empty() && disk->open()) {
        diskLog = disk;
        return;
    }
    const DWORD error = GetLastError();
    delete disk;
    logLineW(L"Log : the log folder %ls cannot be written (error %lu): the log goes to the console only\n",
             folder.c_str(), error);
}

void openLogFile() {
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"TALONIX_LOG_FILE", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || logFile.load() != INVALID_HANDLE_VALUE) return;
    kit::UniqueHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    HANDLE none = INVALID_HANDLE_VALUE;
    // Kept for the life of the process once published.
    if (file && logFile.compare_exchange_strong(none, file.get())) file.release();
}

// Written through a handle of its own rather than the C runtime's standard
// output: one write per batch of lines instead of one per character, and it
// works however the program was started (a runtime may refuse to rebind a
// standard stream that had no handle at start).
void attachLogConsole() {
    kit::UniqueHandle handle(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
    HANDLE none = INVALID_HANDLE_VALUE;
    if (handle && console.compare_exchange_strong(none, handle.get())) handle.release();
}

bool flushLog(DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    if (!queue().flush(timeoutMs)) return false;
    const ULONGLONG now = GetTickCount64();
    return consoleQueue().flush(now < deadline ? static_cast<DWORD>(deadline - now) : 0);
}

void writeLogLineNow(const char* line) {
    const std::string_view bytes(line);
    writeAll(logFile.load(), bytes);
    if (RotatingLogFile* disk = diskLog.load()) disk->writeUnqueued(bytes);
    writeAll(console.load(), bytes);
}

void logLine(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    queue().push(std::string_view(buffer, length));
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
    queue().push(std::string_view(narrow, static_cast<size_t>(length)));
}
