// The hook library's logger: HTML or plain-text log files (normally under
// "c:\log\"), optional console and debugger output, one line per call.
// Every line is written by its own open-append-close; a file that cannot
// be opened loses the line silently. Safe to call from any thread; the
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
    Black = 0, DarkBlue = 1, Green = 2, CadetBlue = 3, SaddleBrown = 4, Purple = 5, Khaki = 6, LightGray = 7,
    Gray = 8, Blue = 9, GreenYellow = 10, Turquoise = 11, Red = 12, LightPink = 13, Yellow = 14, White = 15,
};

// Measures the time-stamp counter against a 250 ms sleep.
void calibrateClock();

void openLog(const char* path);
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
