// Test support: running another program and collecting what it prints.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>

#include "shared/Win32Kit.h"

// A program started with its standard output and error in one pipe, read
// as it comes; ended if still running when the object goes.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::wstring& exe, const std::wstring& arguments);
    std::string output() const;
    bool waitForOutput(const std::string& text, DWORD timeoutMs = 20000) const;
    // The exit code, or -1 when it did not end in time.
    long finish(DWORD timeoutMs = 30000);

private:
    kit::UniqueHandle process;
    kit::UniqueHandle readEnd;
    std::thread reader;
    mutable std::mutex lock;
    std::string collected;
};

struct ProgramRun {
    long exitCode = -1;
    std::string output;
};
ProgramRun runProgram(const std::wstring& exe, const std::wstring& arguments);

// The folder of the running program, with a trailing backslash.
std::wstring thisProgramFolder();

// The VR server emulation host of the x86_64 build, which loads the hook
// library as the VR server loads a driver (tests/server/ServerHost.cpp).
std::wstring serverHostPath();
