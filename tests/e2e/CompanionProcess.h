// One run of the real companion under Wine: a copy of the program from dist/
// in a fresh folder, with its own simulator configuration, call log,
// companion log and program files.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/Win32Kit.h"

std::wstring distPath(const std::wstring& relative);  // a path inside dist/
// Whether some companion serves its pipe now (only one can run at a time).
bool companionPipeServed();
void writeFileBytes(const std::wstring& path, const std::string& bytes);
// How often `part` occurs in `text` (a log line, say).
size_t countOf(const std::string& text, const std::string& part);
LONGLONG counterNow();             // QueryPerformanceCounter
double counterMs(LONGLONG ticks);  // counter ticks in milliseconds
// A top-level window of process `processId` for which `matches` holds, or
// null.
HWND findProcessWindow(DWORD processId, const std::function<bool(HWND)>& matches);
// The class name of a window.
std::wstring classOf(HWND window);
// How many handles the process holds, from the system's handle table
// (GetProcessHandleCount reads 0 under Wine).
size_t openHandleCount(DWORD processId);
// How many threads the process runs now (a system snapshot).
size_t threadCount(DWORD processId);
// The bytes of the process's address space in use (reserved or
// committed): thread stacks count with their whole reservation.
size_t addressSpaceInUse(HANDLE process);

class CompanionProcess {
public:
    // `simConfig` is the simulated device library's configuration file.
    explicit CompanionProcess(const std::string& simConfig = defaultConfig);
    // The program already in `installedFolder` (an installation, a release
    // folder), run where it is: nothing is copied there, and the folder is
    // left as the runs leave it.
    CompanionProcess(const std::string& simConfig, const std::wstring& installedFolder);
    ~CompanionProcess();  // ends the process if a test left it running
    CompanionProcess(const CompanionProcess&) = delete;
    CompanionProcess& operator=(const CompanionProcess&) = delete;

    // How the program is started. As a user starts it (the default): from
    // Explorer, a shortcut or the Start menu, the program has no console
    // and no standard handles, so its AllocConsole makes a console of its
    // own and every log line is written into it. Under Wine this is
    // CreateProcess with DETACHED_PROCESS (ShellExecuteEx from a program
    // gives the same); a plain CreateProcess from a console program instead
    // attaches it to the parent's console, where AllocConsole fails and the
    // lines reach no console at all: cheaper, and not what users get.
    enum class Start { AsUser, AttachedToOurConsole };
    void setStart(Start how) { startHow = how; }
    // How it was started, in words, for a benchmark's report.
    const char* startDescription() const;

    // The update server the program checks at start (TALONIX_UPDATE_SERVER)
    // and the CA file its certificate is verified with (TALONIX_UPDATE_CA).
    // Unless a test sets one, the program is pointed at a port of this
    // machine where nothing listens: its check finds no server at once.
    // `signingKeyHex` is the key archives are signed with
    // (TALONIX_UPDATE_TEST_KEY).
    void setUpdateServer(const std::string& baseUrl, const std::wstring& caFile = L"",
                         const std::string& signingKeyHex = "");

    // Starts the program and waits until its window is shown (start-up
    // done) and its pipe is served.
    // `workingDirectory` is where it is started from (default: the
    // program's folder); `logFile` names its log file (default: a file in
    // folder()); a relative name is read back from the program's folder,
    // where the program, whatever its start folder, keeps its files.
    bool start(const std::wstring& workingDirectory = L"", const std::wstring& logFile = L"");
    // The same in two steps, for a test that acts during start-up (answers
    // the update's message boxes, say). A copy whose run has ended may be
    // started again.
    bool launch(const std::wstring& workingDirectory = L"", const std::wstring& logFile = L"");
    bool waitUntilRunning(DWORD timeoutMs = 30000);
    // The same for a start that keeps its window hidden (minimised to the tray).
    bool waitUntilServing(DWORD timeoutMs = 30000);
    // Command-line arguments for the next start, after the program's quoted path.
    void setArguments(const std::wstring& words) { arguments = words; }
    // Waits for the process to end by itself; false when it still runs.
    bool waitForExit(DWORD timeoutMs, long& exitCode) const;
    // Closes the main window as a user would; the exit code, or -1 when the
    // process did not end within the time.
    long close(DWORD timeoutMs = 15000);

    std::string log() const;  // the companion's log
    // The log once nothing has been added for `quietMs`: the program writes
    // its lines a little after the outputs they report.
    std::string settledLog(DWORD quietMs = 100) const;
    std::vector<std::string> calls() const;    // simulator call lines, without their time stamp
    std::vector<std::string> outputs() const;  // KickChannel/RumbleChannel/ShotChannel/Rumble calls, arguments only
    // The QueryPerformanceCounter stamps of the KickChannel calls, in order.
    std::vector<LONGLONG> kickStamps() const;
    // The same for every call to `function` (say "ShotChannel").
    std::vector<LONGLONG> callStamps(const std::string& function) const;
    // Waits until `pred` holds for the companion's log or the calls.
    bool waitFor(const std::function<bool()>& pred, DWORD timeoutMs = 10000) const;
    bool waitForLog(const std::string& text, DWORD timeoutMs = 10000) const;
    bool waitForOutputs(size_t count, DWORD timeoutMs = 10000) const;

    // Holds every thread of the companion still, as when it hangs, or lets
    // them go on; false when the system refused.
    bool setSuspended(bool suspended) const;

    HANDLE process() const { return process_.get(); }
    HWND window() const { return mainWindow; }
    const std::wstring& folder() const { return dir; }
    // Where this run's copy of the program lives (its own files go there).
    std::wstring programFolder() const;
    void writeProgramFile(const std::wstring& name, const std::string& bytes) const;
    // Appends a line to the simulator's steering file ("steer steer.txt" in
    // its configuration): devices appear, vanish or change while it runs.
    void steer(const std::string& line) const;
    std::string readProgramFile(const std::wstring& name) const;
    // Another start of the program in its folder, as a user's double click
    // (or the installer's call) with `arguments`: its exit code, -1 when it
    // did not end within 20 s, -2 when it could not start.
    long runAnother(const std::wstring& arguments = L"") const;

    static const char* const defaultConfig;

private:
    std::wstring dir;
    std::wstring programDir;  // with a trailing backslash
    std::wstring logPath;
    std::wstring arguments;
    Start startHow = Start::AsUser;
    std::string updateServer = "https://localhost:1";
    std::wstring updateCa;
    std::string updateKey;
    kit::UniqueHandle job;  // ends the companion with the test, even a test that crashes
    kit::UniqueHandle process_;
    HWND mainWindow = nullptr;
};
