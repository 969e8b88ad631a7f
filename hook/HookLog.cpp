#include "HookLog.h"

#include "LogFormat.h"
#include "ThreadGuard.h"

#include <windows.h>
#include <intrin.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace hooklog {
namespace {

constexpr size_t kPathMax = 1024;

// Shared by every thread of the server process. The numbers are atomics;
// the path is copied in and out under the lock, which is never held across
// a file call.
struct LoggerState {
    SRWLOCK pathLock = SRWLOCK_INIT;
    char path[kPathMax] = "Debug_Log.txt";
    std::atomic<uint32_t> flags{0xE2};
    std::atomic<int> maxLevel{5};
    std::atomic<int> color{White};
    std::atomic<int> background{Black};
    std::atomic<uint64_t> referenceTick{0};
    std::atomic<double> ticksPerNanosecond{0.0};
};

// Constant-initialised: the library's static construction logs before
// any dynamic initialiser of this file would have run.
constinit LoggerState state;

void copyPath(char (&out)[kPathMax]) {
    AcquireSRWLockShared(&state.pathLock);
    std::memcpy(out, state.path, kPathMax);
    ReleaseSRWLockShared(&state.pathLock);
}

void storePath(const char* path) {
    AcquireSRWLockExclusive(&state.pathLock);
    std::snprintf(state.path, kPathMax, "%s", path ? path : "");
    ReleaseSRWLockExclusive(&state.pathLock);
}

// The logger runs after the real call of a file detour, whose caller must
// still see that call's error.
class LastErrorKeeper {
public:
    LastErrorKeeper() : error(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(error); }

private:
    DWORD error;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes text at the end of the open file, or in place of its content, as a
// text-mode stream would ("\n" as "\r\n"), in a single write. Writers of one
// file take turns on a byte-range lock: Wine does not append atomically,
// even on an append-only handle, and lines of concurrent threads would land
// over each other. The locked byte lies far beyond any log's end, so it is
// never in a reader's way; the logger's shared state is not involved.
void writeText(HANDLE file, const char* text, size_t length, bool replace) {
    char converted[2 * (kMessageColumnMax + 2048)];
    size_t size = 0;
    for (size_t i = 0; i < length && size + 2 <= sizeof converted; ++i) {
        if (text[i] == '\n') converted[size++] = '\r';
        converted[size++] = text[i];
    }
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7FFFFFFF;
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);
    LARGE_INTEGER start{};
    SetFilePointerEx(file, start, nullptr, replace ? FILE_BEGIN : FILE_END);
    if (replace) SetEndOfFile(file);
    DWORD done = 0;
    WriteFile(file, converted, static_cast<DWORD>(size), &done, nullptr);
    if (locked) UnlockFileEx(file, 0, 1, 0, &turn);
}

// A file that cannot be opened loses the text silently.
void putText(const char* path, const char* text, size_t length, bool replace) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    writeText(file, text, length, replace);
    CloseHandle(file);
}

}  // namespace

void calibrateClock() {
    const uint64_t start = __rdtsc();
    Sleep(250);
    const uint64_t end = __rdtsc();
    state.ticksPerNanosecond.store(static_cast<double>(end - start) * 4.0 * 1e-9);
    // Lines before the first openLog are timed from the library's load.
    state.referenceTick.store(end);
}

void openLog(const char* path) {
    LastErrorKeeper keepError;
    hook::LibraryScope scope;
    char local[kPathMax];
    std::snprintf(local, sizeof local, "%s", path ? path : "");
    storePath(local);
    state.referenceTick.store(__rdtsc());

    const uint32_t flags = state.flags.load();
    if (!(flags & LOG_FILE)) return;

    const std::string time = localTimeText("%H:%M:%S - %d/%m/%y");

    char head[kPathMax + 1024];
    const size_t length = (flags & LOG_HTML) ? htmlHead(head, sizeof head, local, time.c_str())
                                              : plainHead(head, sizeof head, time.c_str());
    putText(local, head, length, true);
}

void setLogColor(int index) {
    LastErrorKeeper keepError;
    hook::LibraryScope scope;
    const int previousColor = state.color.exchange(index);
    const int previousBackground = state.background.exchange(Black);
    if ((state.flags.load() & LOG_CONSOLE) && (previousColor != index || previousBackground != Black))
        SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), static_cast<WORD>(index));
}

void logLine(int level, const char* format, ...) {
    LastErrorKeeper keepError;
    // Held even when the thread is already inside a detour: those lines are
    // written too, and the logger's own file calls must pass straight through.
    hook::LibraryScope scope;
    if (level > state.maxLevel.load()) return;
    const uint32_t flags = state.flags.load();

    LevelColumn levelText;
    levelColumn(levelText, level, flags);

    ElapsedColumn elapsedText = "";
    if (showsElapsed(flags)) {
        const uint64_t now = __rdtsc();
        elapsedColumn(elapsedText,
                      elapsedNanoseconds(now - state.referenceTick.load(), state.ticksPerNanosecond.load()));
        if (flags & LOG_RESET_ELAPSED) state.referenceTick.store(now);
    }

    char text[kMessageColumnMax + 1] = "";
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format ? format : "", arguments);
    va_end(arguments);
    text[kMessageColumnMax] = '\0';
    MessageColumn message;
    messageColumn(message, level, flags, text);

    Row row;
    if (flags & (LOG_DEBUGGER | LOG_CONSOLE)) {
        plainRow(row, levelText, elapsedText, message);
        if (flags & LOG_DEBUGGER) OutputDebugStringA(row);
        if (flags & LOG_CONSOLE) {
            std::fputs(row, stdout);
            std::fflush(stdout);
        }
    }

    if (!(flags & LOG_FILE)) return;
    const size_t length = (flags & LOG_HTML)
                              ? htmlRow(row, levelText, elapsedText, message, state.color.load(), state.background.load())
                              : plainRow(row, levelText, elapsedText, message);
    char path[kPathMax];
    copyPath(path);
    putText(path, row, length, false);
}

void setLogFlags(uint32_t flags) { state.flags.store(flags); }

uint32_t logFlags() { return state.flags.load(); }

void setLogMaxLevel(int level) { state.maxLevel.store(level); }

int logMaxLevel() { return state.maxLevel.load(); }

std::string localTimeText(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    char text[64] = "";
    std::strftime(text, sizeof text, format, &local);
    return text;
}

std::string currentLogPath() {
    char path[kPathMax];
    copyPath(path);
    return path;
}

}  // namespace hooklog
