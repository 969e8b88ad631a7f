// The companion's log. Every line goes to the program's console (hidden by
// start-up). When the environment variable TALONIX_LOG_FILE names a file,
// every line is also appended to it (narrow lines byte for byte, as on the
// console; wide lines as UTF-8), so that a developer or a test can read the
// log without the console.
//
// Logging never holds up the caller: a line is queued and one writer thread
// writes it, to the file first and then to the console. Lines that arrive
// while the queue is full are dropped and their number logged.
#pragma once

#include <windows.h>

void openLogFile();  // reads TALONIX_LOG_FILE; harmless when unset
// The log a user can send: "%LOCALAPPDATA%\Talonix Vivezevad\Logs\Vivezevad.log",
// a new file every run, the last five kept (2 MiB each at most). A folder
// that cannot be written costs one log line.
void openDiskLog();
void attachLogConsole();  // after AllocConsole: the console the lines go to
// Waits until every line logged before the call is written (or the time is
// up). The way out calls it before the process ends.
bool flushLog(DWORD timeoutMs = 3000);
// Writes one line at once to the file, the disk log and the console, past the
// queue: for a crash, when the queue's writer may be the thread that crashed.
// Takes no lock and allocates nothing.
void writeLogLineNow(const char* line);

// printf-style lines; the text is written exactly as formatted.
void logLine(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void logLineW(const wchar_t* format, ...);
