/*
 * Runs a program with its standard output and error joined in one pipe, which a reader thread
 * drains into a string under a lock. start launches the process and the reader; output and
 * waitForOutput read that string while it grows; finish waits, kills the child on time-out and
 * joins the reader, so the text is complete only after finish. runProgram chains these for one
 * whole run.
 */
#include "ProgramRun.h"

#include <chrono>

// A zero wait: a child still running is terminated with code 99, and the reader is joined before
// the members go.
ChildProcess::~ChildProcess() { finish(0); }

bool ChildProcess::start(const std::wstring& exe, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    kit::UniqueHandle writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &inherit, 0)) return false;
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    // The program path is quoted so a path with spaces stays the first argument; CreateProcessW
    // may write into this buffer, hence the non-const string.
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    const BOOL ok = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                   nullptr, &startup, &info);
    writeEnd.reset();  // the child's copy is the only one left: the pipe breaks when it ends
    if (!ok) {
        readEnd.reset();
        return false;
    }
    process.reset(info.hProcess);
    const kit::UniqueHandle thread(info.hThread);  // never used: the process handle is enough
    reader = std::thread([this] {
        char buffer[4096];
        DWORD n = 0;
        // ReadFile fails once every write end of the pipe is closed, which ends the thread.
        while (ReadFile(readEnd.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard<std::mutex> hold(lock);
            collected.append(buffer, n);
        }
    });
    return true;
}

std::string ChildProcess::output() const {
    std::lock_guard<std::mutex> hold(lock);
    return collected;
}

bool ChildProcess::waitForOutput(const std::string& text, DWORD timeoutMs) const {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 5 ms; with a time-out of 0 the text is still checked once before giving up.
    while (output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        Sleep(5);
    }
    return true;
}

long ChildProcess::finish(DWORD timeoutMs) {
    if (!process) return -1;
    long result = -1;
    if (WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        result = static_cast<long>(code);
    } else {
        TerminateProcess(process.get(), 99);
        WaitForSingleObject(process.get(), 5000);
    }
    if (reader.joinable()) reader.join();  // the pipe breaks when the child is gone
    readEnd.reset();
    process.reset();
    return result;
}

ProgramRun runProgram(const std::wstring& exe, const std::wstring& arguments) {
    ProgramRun run;
    ChildProcess child;
    // On a failed start the result keeps exit code -1 and empty output.
    if (!child.start(exe, arguments)) return run;
    run.exitCode = child.finish();
    run.output = child.output();
    return run;
}

std::wstring serverHostPath() {
    std::wstring path = L"Z:" +
                        std::wstring(TALONIX_X64_BIN_DIR, TALONIX_X64_BIN_DIR + sizeof TALONIX_X64_BIN_DIR - 1) +
                        L"/talonix-server-host.exe";
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::wstring thisProgramFolder() {
    wchar_t path[MAX_PATH] = L"";
    const std::wstring program(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    // With no separator, npos + 1 wraps to 0 and the result is empty.
    return program.substr(0, program.find_last_of(L"\\/") + 1);
}
