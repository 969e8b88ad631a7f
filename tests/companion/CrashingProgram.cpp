// A program that crashes on purpose, with the companion's crash handler and
// log: what a crash of the companion leaves behind, without a way to crash
// the companion itself in a shipped build.
//
// Usage: crashing_program FOLDER main|thread
//   main    writes through a null pointer on the main thread
//   thread  does it on a second thread while the main thread waits
//   throw   lets a C++ exception go uncaught
// The log goes where TALONIX_LOG_FILE says.
#include <windows.h>

#include <cwchar>
#include <stdexcept>

#include "common/CrashHandler.h"
#include "common/Log.h"

namespace {

// Not inlined: the faulting instruction is in this program's own code.
__attribute__((noinline)) void writeThroughNull(volatile int* target) { *target = 42; }

DWORD WINAPI crashingThread(void*) {
    writeThroughNull(nullptr);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    openLogFile();
    CrashHandlerSetup setup{argv[1], L"Talonix Vivezevad", L"" TALONIX_PROGRAM_VERSION};
    setup.writeLineNow = writeLogLineNow;
    setup.flushLog = flushLog;
    if (!installCrashHandler(setup)) return 3;
    logLine("Crashing program : about to crash\n");
    if (wcscmp(argv[2], L"thread") == 0) {
        HANDLE thread = CreateThread(nullptr, 0, crashingThread, nullptr, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
    } else if (wcscmp(argv[2], L"throw") == 0) {
        throw std::runtime_error("nobody catches this");
    } else {
        writeThroughNull(nullptr);
    }
    return 0;  // never reached
}
