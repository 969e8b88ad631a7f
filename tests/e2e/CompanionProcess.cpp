/*
 * Starts the real companion under Wine and observes it for end-to-end tests, alongside small Win32
 * helpers for files, timing, process statistics and window lookup. Each CompanionProcess gets a
 * fresh temporary folder holding the simulator configuration, the call log and, by default, its
 * own copy of the program. The launch step passes the simulator and update settings to the child
 * through environment variables that are set around CreateProcess and then cleared. The child is
 * placed in a job object so that it ends with the test. Most queries re-read files from that
 * folder: the companion log, calls.log and the steering file. The wait helpers poll them every 10
 * ms until a predicate holds or the time runs out.
 */
#include "CompanionProcess.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "SimTestSupport.h"

namespace {

// Numbers the run folders of this test program, so two companions in one process never share a
// folder.
std::atomic<int> runCounter{0};

// Converts UTF-8 to a wide string in two passes: a first call with a null buffer to learn the
// length, then a second to convert. The -1 length makes the count include the terminator, which
// the string's size leaves out; a count of 0 (failure) or 1 (empty input) gives an empty string.
std::wstring widen(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

// Carries the wanted process id and predicate into the enumeration callback through its LPARAM;
// the callback writes the first match into `found`.
struct WindowSearch {
    DWORD processId;
    const std::function<bool(HWND)>* matches;
    HWND found;
};

// Returning FALSE ends EnumWindows at the first window owned by the process that the predicate
// accepts; TRUE moves on to the next window.
BOOL CALLBACK findWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && (*search->matches)(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Written as sim.ini when no configuration is given. The diagnostics test reads the Butt unit's
// second field, 90, back as its battery.
const char* const CompanionProcess::defaultConfig =
    "research_interval_ms 0\n"
    "battery 87\n"
    "device 2 90 1 Butt unit\n"
    "device 3 80 1 Bolt unit\n"
    "device 4 70 1 Pistol one\n"
    "device 5 60 1 Pistol two\n"
    "device 6 50 1 Other unit\n"
    "device 7 40 1 Vest unit\n"
    "device pool 30 0 Spare unit\n";

void writeFileBytes(const std::wstring& path, const std::string& bytes) {
    const kit::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Each search restarts one character past the last hit, so overlapping hits count: "aa" occurs
// twice in "aaa".
size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

LONGLONG counterNow() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// Reads the counter frequency on every call. For example, 5,000,000 ticks at 10 MHz give 500 ms.
double counterMs(LONGLONG ticks) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(f.QuadPart);
}

// A single snapshot of every thread in the system, filtered by owner; the result is 0 when the
// snapshot cannot be taken.
size_t threadCount(DWORD processId) {
    const kit::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return 0;
    size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        if (entry.th32OwnerProcessID == processId) ++count;
    return count;
}

size_t addressSpaceInUse(HANDLE process) {
    size_t inUse = 0;
    MEMORY_BASIC_INFORMATION region{};
    // Walks the regions upward from address zero. The loop stops when VirtualQueryEx no longer
    // fills a whole record, which happens past the top of the address space.
    for (const char* at = nullptr; VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;) {
        if (region.State != MEM_FREE) inUse += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        // Stops if the next base does not move forward, which happens when it wraps around past
        // the end, so the walk cannot loop forever.
        if (next <= at) break;
        at = next;
    }
    return inUse;
}

size_t openHandleCount(DWORD processId) {
    // The system handle table, as NtQuerySystemInformation(SystemHandleInformation) gives it.
    struct HandleEntry {
        ULONG processId;
        UCHAR objectType;
        UCHAR flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    struct HandleTable {
        ULONG count;
        HandleEntry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    // The information class named in the comment above, passed to NtQuerySystemInformation as is.
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    // Looked up at run time from ntdll because the function is not in the import libraries; the
    // result is 0 when it is absent.
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    std::vector<char> buffer(1 << 20);
    ULONG needed = 0;
    LONG status;
    // Grows the buffer until the table fits: at least double the size, or the reported need plus
    // slack. For example, 1 MiB with 3 MiB needed becomes 3 MiB + 4096 bytes, and the query is
    // retried.
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           kInfoLengthMismatch)
        buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
    // A negative NTSTATUS is a failure, and the result is then 0.
    if (status < 0) return 0;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    size_t count = 0;
    for (ULONG i = 0; i < table->count; ++i)
        if (table->entries[i].processId == processId) ++count;
    return count;
}

bool companionPipeServed() {
    // A 1 ms wait: success means a free instance exists. A timeout means the pipe exists but every
    // instance is busy. Any other error, such as no pipe at all, gives false.
    if (WaitNamedPipeW(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 1)) return true;
    return GetLastError() == ERROR_SEM_TIMEOUT;  // there, but busy
}

HWND findProcessWindow(DWORD processId, const std::function<bool(HWND)>& matches) {
    WindowSearch search{processId, &matches, nullptr};
    EnumWindows(findWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring classOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring distPath(const std::wstring& relative) {
    // TALONIX_DIST_DIR is a Unix path, reached through Wine's Z: drive. For example, "/b/dist" and
    // "x/y.exe" give "Z:\b\dist\x\y.exe".
    std::wstring path = L"Z:" + widen(TALONIX_DIST_DIR) + L"/" + relative;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

namespace {

// A folder of its own for one run: the simulator's configuration and call
// log, the companion's log.
std::wstring runFolder(const std::string& simConfig) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    // The process id and counter make the name unique among the programs running now, but not
    // across time.
    const std::wstring dir = std::wstring(temp) + L"talonix-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(runCounter++) + L"\\";
    // A test program that was ended half-way leaves its folder behind, and a
    // later one may get the same process id: start from an empty folder.
    std::error_code stale;
    std::filesystem::remove_all(dir, stale);
    std::filesystem::create_directories(dir);
    // Both constructors write the configuration before the companion starts, so the simulator
    // always finds it in place.
    writeFileBytes(dir + L"sim.ini", simConfig);
    return dir;
}

}  // namespace

CompanionProcess::CompanionProcess(const std::string& simConfig, const std::wstring& installedFolder)
    : dir(runFolder(simConfig)), programDir(installedFolder) {
    // Keeps the trailing backslash that every programFolder() + name join relies on. An empty
    // folder stays empty.
    if (!programDir.empty() && programDir.back() != L'\\') programDir += L'\\';
}

CompanionProcess::CompanionProcess(const std::string& simConfig) {
    dir = runFolder(simConfig);
    programDir = dir + L"program\\";
    // A copy of the installed program of its own, so that its files
    // ("Profils.txt", ...) belong to this run alone.
    std::filesystem::create_directories(programFolder());
    // FALSE lets each copy overwrite an existing file; a failed copy is not reported here.
    for (const wchar_t* file : {L"Talonix Vivezevad.exe", L"Talonix_API_x32.dll", L"openvr_api.dll", L"7z.dll"})
        CopyFileW(distPath(std::wstring(L"Talonix Vivezevad/") + file).c_str(), (programFolder() + file).c_str(),
                  FALSE);
    std::filesystem::create_directories(programFolder() + L"Animation");
    for (int frame = 0; frame < 5; ++frame) {
        const std::wstring name = L"Animation\\Talonix-Anim" + std::to_wstring(frame) + L".png";
        CopyFileW(distPath(L"Talonix Vivezevad/" + name).c_str(), (programFolder() + name).c_str(), FALSE);
    }
}

const char* CompanionProcess::startDescription() const {
    return startHow == Start::AsUser
               ? "companion started as a user starts it: no console inherited, a console of its own"
               : "companion started attached to this program's console: its lines reach no console";
}

// Opens the file for append on every call, so each line lands at the end. The sharing flags let
// the simulator read it while it is open, and OPEN_ALWAYS creates it on first use. If the file
// cannot be opened, the line is dropped.
void CompanionProcess::steer(const std::string& line) const {
    const kit::UniqueHandle file(CreateFileW((dir + L"steer.txt").c_str(), FILE_APPEND_DATA,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::wstring CompanionProcess::programFolder() const { return programDir; }

void CompanionProcess::writeProgramFile(const std::wstring& name, const std::string& bytes) const {
    writeFileBytes(programFolder() + name, bytes);
}

std::string CompanionProcess::readProgramFile(const std::wstring& name) const {
    return readText(programFolder() + name);
}

// Starts the program detached, in its own folder, and outside the job, then waits up to 20 s. The
// exit code keeps its -1 starting value when the wait times out.
long CompanionProcess::runAnother(const std::wstring& arguments) const {
    const std::wstring exe = programFolder() + L"Talonix Vivezevad.exe";
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION run{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        programFolder().c_str(), &startup, &run))
        return -2;
    const kit::UniqueHandle process(run.hProcess), thread(run.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.get(), 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process.get(), &code);
    return static_cast<long>(code);
}

CompanionProcess::~CompanionProcess() {
    // A companion still running is ended with code 99 and given 5 s to go before its folder is
    // removed.
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 5000);
    }
    std::error_code ignored;
    // Removes the program copy as well when it lives inside dir; an installed folder is outside
    // dir and is left as is.
    std::filesystem::remove_all(dir, ignored);
}

void CompanionProcess::setUpdateServer(const std::string& baseUrl, const std::wstring& caFile,
                                       const std::string& signingKeyHex) {
    updateServer = baseUrl;
    updateCa = caFile;
    updateKey = signingKeyHex;
}

bool CompanionProcess::start(const std::wstring& workingDirectory, const std::wstring& logFile) {
    return launch(workingDirectory, logFile) && waitUntilRunning();
}

bool CompanionProcess::launch(const std::wstring& workingDirectory, const std::wstring& logFile) {
    // Waits up to 5 s for the previous run. The job is then closed, and its kill-on-close limit
    // ends anything still in it.
    if (process_) {  // started again once the last run has ended (after an update, say)
        WaitForSingleObject(process_.get(), 5000);
        process_.reset();
        mainWindow = nullptr;
    }
    job.reset();
    // One companion per session: a companion of an earlier test that is
    // still on its way out would turn this one away.
    for (int waited = 0; waited < 100; ++waited) {
        if (!kit::UniqueHandle(OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\TalonixVivezevad.Companion"))) break;
        Sleep(100);
    }
    // A name is relative when it has no drive colon and no leading backslash. For example,
    // "logs\a.log" is read from programFolder()\logs\a.log, while an empty name gives
    // dir\companion.log.
    const bool relative = !logFile.empty() && logFile.find(L':') == std::wstring::npos && logFile[0] != L'\\';
    logPath = logFile.empty() ? dir + L"companion.log"
              : relative      ? programFolder() + logFile  // next to the program
                              : logFile;
    SetEnvironmentVariableW(L"TALONIX_SIM_CONFIG", (dir + L"sim.ini").c_str());
    SetEnvironmentVariableW(L"TALONIX_SIM_LOG", (dir + L"calls.log").c_str());
    // Passes a given name to the program unchanged, so a relative name is resolved by the program
    // itself.
    SetEnvironmentVariableW(L"TALONIX_LOG_FILE", logFile.empty() ? logPath.c_str() : logFile.c_str());
    SetEnvironmentVariableA("TALONIX_UPDATE_SERVER", updateServer.c_str());
    SetEnvironmentVariableW(L"TALONIX_UPDATE_CA", updateCa.empty() ? nullptr : updateCa.c_str());
    SetEnvironmentVariableA("TALONIX_UPDATE_TEST_KEY", updateKey.empty() ? nullptr : updateKey.c_str());
    // The child inherits this process's environment because lpEnvironment is null, so the
    // variables set above take effect only for this CreateProcess call.
    std::wstring exe = programFolder() + L"Talonix Vivezevad.exe";
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    job.reset(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    PROCESS_INFORMATION info{};
    // Starting suspended lets the process join the job before it runs any code, so nothing it
    // starts can escape the job.
    DWORD flags = CREATE_SUSPENDED | (startHow == Start::AsUser ? DETACHED_PROCESS : 0);
    BOOL ok = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                             workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &info);
    if (ok) {
        process_.reset(info.hProcess);
        const kit::UniqueHandle thread(info.hThread);
        AssignProcessToJobObject(job.get(), process_.get());
        ResumeThread(thread.get());
    }
    SetEnvironmentVariableW(L"TALONIX_SIM_CONFIG", nullptr);
    SetEnvironmentVariableW(L"TALONIX_SIM_LOG", nullptr);
    SetEnvironmentVariableW(L"TALONIX_LOG_FILE", nullptr);
    SetEnvironmentVariableW(L"TALONIX_UPDATE_SERVER", nullptr);
    SetEnvironmentVariableW(L"TALONIX_UPDATE_CA", nullptr);
    return ok != FALSE;
}

bool CompanionProcess::waitUntilRunning(DWORD timeoutMs) {
    return waitFor(
        [&] {
            // The companion's main window is recognised by its class name; the lookup is repeated
            // on every poll until it appears.
            mainWindow = findProcessWindow(GetProcessId(process_.get()), [](HWND window) {
                return classOf(window) == L"TalonixSteamVRCompatibility";
            });
            // Shown last, once the window is built and the "last" preset applied.
            return mainWindow != nullptr && IsWindowVisible(mainWindow) && companionPipeServed();
        },
        timeoutMs);
}

bool CompanionProcess::waitUntilServing(DWORD timeoutMs) {
    return waitFor(
        [&] {
            mainWindow = findProcessWindow(GetProcessId(process_.get()), [](HWND window) {
                return classOf(window) == L"TalonixSteamVRCompatibility";
            });
            // Leaves out the visibility check, so a window kept hidden at start-up still counts.
            return mainWindow != nullptr && companionPipeServed();
        },
        timeoutMs);
}

bool CompanionProcess::waitForExit(DWORD timeoutMs, long& exitCode) const {
    // Returns false both when no process exists and when it is still running; exitCode is then
    // left untouched.
    if (!process_ || WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    exitCode = static_cast<long>(code);
    return true;
}

long CompanionProcess::close(DWORD timeoutMs) {
    // Without a known window nothing is posted, and the call only waits for the process to end by
    // itself.
    if (mainWindow) PostMessageW(mainWindow, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return static_cast<long>(code);
}

bool CompanionProcess::setSuspended(bool suspended) const {
    using Call = LONG(WINAPI*)(HANDLE);
    auto call = reinterpret_cast<Call>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), suspended ? "NtSuspendProcess" : "NtResumeProcess")));
    // Fails when the ntdll export is missing or the call returns a negative NTSTATUS.
    return call && call(process_.get()) >= 0;
}

std::string CompanionProcess::log() const { return readText(logPath); }

std::string CompanionProcess::settledLog(DWORD quietMs) const {
    std::string last = log();
    const ULONGLONG giveUp = GetTickCount64() + 10000;
    ULONGLONG unchangedSince = GetTickCount64();
    // Polls every 10 ms and stops once the size has stayed the same for quietMs, or after 10 s at
    // the latest. Only the size is compared, not the content.
    while (GetTickCount64() - unchangedSince < quietMs && GetTickCount64() < giveUp) {
        Sleep(10);
        std::string now = log();
        if (now.size() != last.size()) {
            last = std::move(now);
            unchangedSince = GetTickCount64();
        }
    }
    return last;
}

std::vector<std::string> CompanionProcess::calls() const { return callLines(dir + L"calls.log"); }

std::vector<std::string> CompanionProcess::outputs() const {
    std::vector<std::string> out;
    for (const std::string& call : calls()) {
        for (const char* name : {"KickChannel(", "RumbleChannel(", "ShotChannel(", "Rumble("}) {
            if (call.rfind(name, 0) == 0) {
                // Keeps everything up to the first ')'. A line with no ')' gives npos + 1, which
                // wraps to 0 and yields an empty string.
                out.push_back(call.substr(0, call.find(')') + 1));
                break;
            }
        }
    }
    return out;
}

std::vector<LONGLONG> CompanionProcess::kickStamps() const { return callStamps("KickChannel"); }

std::vector<LONGLONG> CompanionProcess::callStamps(const std::string& function) const {
    std::vector<LONGLONG> stamps;
    for (const std::string& line : readLines(dir + L"calls.log")) {
        long long qpc = 0;
        int end = 0;
        // Each line is "<counter> <call>(...)", and %n records where the call begins. For example,
        // "123 KickChannel(2)" gives 123 and an offset of 4. Comparing the name together with "("
        // keeps "Kick" from matching "KickChannel(".
        if (sscanf(line.c_str(), "%lld %n", &qpc, &end) == 1 &&
            line.compare(end, function.size() + 1, function + "(") == 0)
            stamps.push_back(qpc);
    }
    return stamps;
}

bool CompanionProcess::waitFor(const std::function<bool()>& pred, DWORD timeoutMs) const {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // The predicate is checked before the clock, so a condition that already holds returns true
    // even with a timeout of 0.
    while (!pred()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
    return true;
}

bool CompanionProcess::waitForLog(const std::string& text, DWORD timeoutMs) const {
    return waitFor([&] { return log().find(text) != std::string::npos; }, timeoutMs);
}

bool CompanionProcess::waitForOutputs(size_t count, DWORD timeoutMs) const {
    return waitFor([&] { return outputs().size() >= count; }, timeoutMs);
}
