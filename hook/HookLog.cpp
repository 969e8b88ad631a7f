#include "HookLog.h"

#include "LogFormat.h"
#include "ThreadGuard.h"
#include "shared/Win32Kit.h"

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
constexpr double kCalibrationNanoseconds = 250e6;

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
    // A calibration under way: where the performance counter and the
    // time-stamp counter stood at its start (0: none).
    std::atomic<int64_t> calibrationCounter{0};
    std::atomic<uint64_t> calibrationTick{0};
    // Whether lines may go to the current file: one this process created.
    std::atomic<bool> accepted{false};
    std::atomic<bool> folderRefused{false};
    std::atomic<uint64_t> fileCap{kLogFileCap};
    // The files this process created (the latest few), to which it may
    // come back: the per-driver log is opened again at every factory call.
    SRWLOCK ownLock = SRWLOCK_INIT;
    char own[4][kPathMax] = {};
    unsigned nextOwn = 0;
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

void rememberOwnFile(const char* path) {
    AcquireSRWLockExclusive(&state.ownLock);
    std::snprintf(state.own[state.nextOwn], kPathMax, "%s", path);
    state.nextOwn = (state.nextOwn + 1) % 4;
    ReleaseSRWLockExclusive(&state.ownLock);
}

bool isOwnFile(const char* path) {
    AcquireSRWLockShared(&state.ownLock);
    bool found = false;
    for (const auto& own : state.own) found = found || (own[0] != '\0' && _stricmp(own, path) == 0);
    ReleaseSRWLockShared(&state.ownLock);
    return found;
}

// Whether the folder of `path` is a link (junction, symbolic link): any
// local user can make "c:\log" one, to have the VR server write where he
// points it.
bool inLinkedFolder(const char* path) {
    char folder[kPathMax];
    std::snprintf(folder, sizeof folder, "%s", path);
    char* last = std::strrchr(folder, '\\');
    if (last == nullptr) return false;
    *last = '\0';
    const DWORD attributes = GetFileAttributesA(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The logger runs after the real call of a file detour, whose caller must
// still see that call's error.
class LastErrorKeeper {
public:
    LastErrorKeeper() : error_(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(error_); }

private:
    DWORD error_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The last line of a file that reached its cap, as it stands in the file.
constexpr char kCapReachedLine[] = "\r\n-- The log reached its size limit: no more lines are written. --\r\n";
constexpr size_t kCapReachedLength = sizeof kCapReachedLine - 1;

// Whether the file ends with the cap's last line already.
bool endsCapped(HANDLE file, uint64_t size) {
    if (size < kCapReachedLength) return false;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size - kCapReachedLength);
    char tail[kCapReachedLength];
    DWORD got = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, tail, sizeof tail, &got, nullptr) &&
           got == sizeof tail && std::memcmp(tail, kCapReachedLine, sizeof tail) == 0;
}

// Writes text at the end of the open file, as a text-mode stream would
// ("\n" as "\r\n"), in a single write, as long as the file stays within
// its cap; the first line that would cross it is replaced by a last line
// saying so, and nothing follows that. Writers of one file take turns on a
// byte-range lock: Wine does not append atomically, even on an
// append-only handle, and lines of concurrent threads would land over each
// other. The locked byte lies far beyond any log's end, so it is never in a
// reader's way; the logger's shared state is not involved.
void writeText(HANDLE file, const char* text, size_t length) {
    char converted[2 * (kMessageColumnMax + 2048)];
    size_t count = 0;
    for (size_t i = 0; i < length && count + 2 <= sizeof converted; ++i) {
        if (text[i] == '\n') converted[count++] = '\r';
        converted[count++] = text[i];
    }
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7FFFFFFF;
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);
    LARGE_INTEGER start{}, end{};
    SetFilePointerEx(file, start, &end, FILE_END);
    const uint64_t cap = state.fileCap.load();
    const uint64_t size = static_cast<uint64_t>(end.QuadPart);
    const char* out = converted;
    if (size + count + kCapReachedLength > cap) {
        out = kCapReachedLine;
        count = (size + kCapReachedLength <= cap && !endsCapped(file, size)) ? kCapReachedLength : 0;
        SetFilePointerEx(file, start, nullptr, FILE_END);
    }
    DWORD done = 0;
    if (count) WriteFile(file, out, static_cast<DWORD>(count), &done, nullptr);
    if (locked) UnlockFileEx(file, 0, 1, 0, &turn);
}

// Lines go only into a file this process created, never through a link
// (a file swapped for one is opened as the link itself). A file that
// cannot be opened loses the text silently.
void putText(const char* path, const char* text, size_t length) {
    kit::UniqueHandle file(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return;
    writeText(file.get(), text, length);
}

// Makes the file `path` with its head. A file already there is written
// only if this process made it (and gets no second head); anything else
// (another's file, a link put in its place) is never truncated, followed
// or written. False when lines must not go there.
bool createLogFile(const char* path, const char* head, size_t length) {
    kit::UniqueHandle file(CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && isOwnFile(path);
    }
    writeText(file.get(), head, length);
    file.reset();
    rememberOwnFile(path);
    return true;
}

// A linked log folder is refused, and said so once (the library's own
// section tells the companion; the debugger hears it here).
void refuseLinkedFolder(const char* path) {
    if (!state.folderRefused.exchange(true)) {
        char text[kPathMax + 128];
        std::snprintf(text, sizeof text, "Talonix hook: the log folder of %s is a link: no log is written\n", path);
        OutputDebugStringA(text);
    }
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

void beginClockCalibration() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    state.calibrationCounter.store(counter.QuadPart);
    state.calibrationTick.store(__rdtsc());
}

void completeClockCalibration() {
    const int64_t startCounter = state.calibrationCounter.load();
    if (startCounter == 0) return;  // not begun, or done
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const double nanoseconds = double(counter.QuadPart - startCounter) * 1e9 / double(frequency.QuadPart);
    if (nanoseconds < kCalibrationNanoseconds) return;
    const uint64_t ticks = __rdtsc() - state.calibrationTick.load();
    state.ticksPerNanosecond.store(double(ticks) / nanoseconds);
    state.calibrationCounter.store(0);
}

void openLog(const char* path) {
    LastErrorKeeper keepError;
    hook::LibraryScope scope;
    char local[kPathMax];
    std::snprintf(local, sizeof local, "%s", path ? path : "");
    storePath(local);
    state.referenceTick.store(__rdtsc());

    const uint32_t flags = state.flags.load();
    state.accepted.store(false);
    if (!(flags & LOG_FILE)) return;
    if (inLinkedFolder(local)) return refuseLinkedFolder(local);

    const std::string time = localTimeText("%H:%M:%S - %d/%m/%y");

    char head[kPathMax + 1024];
    const size_t length = (flags & LOG_HTML) ? htmlHead(head, sizeof head, local, time.c_str())
                                             : plainHead(head, sizeof head, time.c_str());
    state.accepted.store(createLogFile(local, head, length));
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

    if (!(flags & LOG_FILE) || !state.accepted.load()) return;
    const size_t length =
        (flags & LOG_HTML) ? htmlRow(row, levelText, elapsedText, message, state.color.load(), state.background.load())
                           : plainRow(row, levelText, elapsedText, message);
    char path[kPathMax];
    copyPath(path);
    putText(path, row, length);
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

bool logFolderRefused() { return state.folderRefused.load(); }

void* createFileInLogFolder(const char* path) {
    LastErrorKeeper keepError;
    hook::LibraryScope scope;
    if (inLinkedFolder(path)) {
        refuseLinkedFolder(path);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

void setLogFileCap(uint64_t bytes) { state.fileCap.store(bytes); }

std::string currentLogPath() {
    char path[kPathMax];
    copyPath(path);
    return path;
}

}  // namespace hooklog
