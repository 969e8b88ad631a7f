// What a crash leaves behind: a minidump in a "Crashes" folder.
//
// installCrashHandler prepares everything a crashing process could not do
// safely any more (the folder, the dump writer from the system's dbghelp,
// the path's buffer, a thread that waits to write the dump) and installs the
// process's unhandled-exception filter. On a crash the filter hands the
// exception to that thread and waits for it: the thread writes the dump
// (threads, modules, the exception and the stacks), writes one line straight
// to the log, gives the log a moment to write what it holds, and the
// process ends with the exception's code. The crashed thread itself takes
// no lock and allocates nothing.
//
// Only for processes that are ours: a library loaded by another program's
// process (the VR server's driver) must leave that process's filter alone.
#pragma once

#include <windows.h>

#include <string>

struct CrashHandlerSetup {
    std::wstring folder;   // where the reports go (made when missing)
    std::wstring program;  // the reports' names start with it
    std::wstring version;
    size_t keptReports = 5;  // the last few; older ones go at the next install
    // Writes one line at once, past any queue (the queue's writer thread may
    // be the one that crashed); may be null.
    void (*writeLineNow)(const char* line) = nullptr;
    // Writes what the log holds, waiting at most `timeoutMs`; may be null.
    bool (*flushLog)(DWORD timeoutMs) = nullptr;
};

// A C++ exception that nothing catches ends in std::terminate; the handler
// turns that into this exception, so that it leaves a report too.
constexpr DWORD kUncaughtCppExceptionCode = 0xE0000001;

// False (GetLastError tells why) when the handler could not be made ready;
// the process then runs without it.
bool installCrashHandler(const CrashHandlerSetup& setup);

// The companion's reports: "Talonix Vivezevad\Crashes" in the user's local
// application data; empty when Windows does not say where that is.
std::wstring companionCrashFolder();

// For the tools a user runs: their reports go to the companion's folder,
// named after the tool, and the crash's line to the standard error.
bool installToolCrashHandler(const wchar_t* program);
