// The hook library's logger: HTML or plain-text log files (normally under
// "c:\log\"), optional console and debugger output, one line per call.
// Every line is written by its own open-append-close; a file that cannot
// be opened loses the line silently. Since any local user can make that
// folder, the logger refuses one that is a link, makes its files new
// (never truncating or following one that is there, but coming back to
// its own) and stops each file at a size cap with a last line saying so. Safe to call from any thread; the
// calling thread is marked as inside the library while it runs, so the
// logger's own file calls pass the file detours untouched.
#pragma once

#include <cstdint>
#include <string>

namespace hooklog {

enum LogFlags : uint32_t {
    LOG_DEBUGGER = 0x01,
    LOG_FILE = 0x02,
    LOG_HTML = 0x04,
    LOG_CONSOLE = 0x08,
    LOG_ELAPSED = 0x10,
    LOG_LEVEL_PREFIX = 0x20,
    LOG_INDENT = 0x40,
    LOG_RESET_ELAPSED = 0x80,
};

enum LogColor : int {
    Black = 0,
    DarkBlue = 1,
    Green = 2,
    CadetBlue = 3,
    SaddleBrown = 4,
    Purple = 5,
    Khaki = 6,
    LightGray = 7,
    Gray = 8,
    Blue = 9,
    GreenYellow = 10,
    Turquoise = 11,
    Red = 12,
    LightPink = 13,
    Yellow = 14,
    White = 15,
};

// Measures the time-stamp counter against a 250 ms sleep.
void calibrateClock();
// The same measure without a wait, for the library's own thread: begun
// once, completed by the first call 250 ms or more later (earlier calls do
// nothing; the elapsed column reads 0 until then).
void beginClockCalibration();
void completeClockCalibration();

// Makes `path` the current file: creates it with its head, or keeps
// writing into it when this process made it before. A file of another,
// or one in a linked folder, gets no lines.
void openLog(const char* path);
// True once a log folder was refused for being a link.
bool logFolderRefused();
// Each file stops at this size (16 MiB unless a test says otherwise).
constexpr uint64_t kLogFileCap = 16u << 20;
void setLogFileCap(uint64_t bytes);
// A new file of the log folder (the dump files), on the same terms: none
// in a linked folder, none over an existing file. INVALID_HANDLE_VALUE
// when refused or failed; the thread's last error is kept.
void* createFileInLogFolder(const char* path);
void setLogColor(int index);
void logLine(int level, const char* format, ...);

void setLogFlags(uint32_t flags);
uint32_t logFlags();
void setLogMaxLevel(int level);
int logMaxLevel();
std::string currentLogPath();

// The local time now, formatted by strftime.
std::string localTimeText(const char* format);
// Log file names carry the time they were started in this form.
constexpr char kLogFileTimeFormat[] = "%H%M%S-%d%m%y";

}  // namespace hooklog
