/*
 * A single Simulator ties together the config, the call log, the device table and two worker
 * threads. Each export takes lock_ and loads the config on first use through ensureLoaded, then
 * logs the call with the counter value read in the export. InitRifle builds the table and starts
 * steering and research. Research adds one configured device per interval while the simulator is
 * active, and steering tails a file and applies its commands to the table. reset stops both
 * threads outside the lock, then clears everything so the next call reloads the config.
 */
#include "Simulator.h"

#include <vector>

#include "shared/Win32Kit.h"

namespace talonix_sim {
namespace {

using kit::ExclusiveLock;

// The steering file is reopened and checked for new bytes at this interval.
constexpr DWORD kSteerPollMs = 50;
// Buffered bytes with no newline beyond this length are dropped.
constexpr size_t kMaxSteerLine = 4096;

std::wstring defaultLogPath() {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    // When the temp path does not fit, n exceeds the buffer, the folder is left empty, and the log
    // name stays relative to the current directory.
    std::wstring path = n > 0 && n <= MAX_PATH ? std::wstring(folder, n) : std::wstring();
    return path + L"Talonix_API_x32-calls.log";
}

// Entry 0 is labelled "channel 2"; the pool entry is labelled "pool".
std::string entryLabel(int entry) { return entry == kPoolEntry ? "pool" : "channel " + std::to_string(entry + 2); }

}  // namespace

Simulator& Simulator::instance() {
    // The instance is heap-allocated rather than a static object, so static destruction does not
    // tear it down while a worker thread may still be using it.
    static Simulator* simulator = new Simulator();
    return *simulator;
}

// Every caller holds lock_. The log path is chosen by priority: TALONIX_SIM_LOG, then the config's
// log setting, then the temp folder.
void Simulator::ensureLoaded() {
    if (loaded_) return;
    SimConfig config = loadConfig();
    std::wstring logPath = environmentVariable(L"TALONIX_SIM_LOG");
    if (logPath.empty()) logPath = config.logPath;
    if (logPath.empty()) logPath = defaultLogPath();
    log_.open(logPath);
    // The log is opened first, so the config's notes are recorded in it.
    log_.note(config.source.empty() ? std::string("config: built-in devices") : "config: " + wideToUtf8(config.source));
    for (const std::string& note : config.notes) log_.note(note);
    config_ = std::move(config);
    steerPath_ = environmentVariable(L"TALONIX_SIM_STEER");
    if (steerPath_.empty()) steerPath_ = config_.steerPath;
    // After each load, steering starts reading its file from the beginning again.
    steerOffset_ = 0;
    loaded_ = true;
}

bool Simulator::findNext(int64_t qpc) {
    // Returns whether more devices remain. A failed add still consumes the device, so it is never
    // retried.
    if (nextDevice_ >= config_.devices.size()) return false;
    const SimDevice& device = config_.devices[nextDevice_++];
    if (table_.add(device))
        log_.note(std::to_string(qpc) + " found \"" + wideToUtf8(device.name) + "\" -> " + entryLabel(device.entry));
    else
        log_.note(std::to_string(qpc) + " out of memory; \"" + wideToUtf8(device.name) + "\" not listed");
    return nextDevice_ < config_.devices.size();
}

int Simulator::initRifle(int64_t qpc) {
    ExclusiveLock lock(lock_);
    ensureLoaded();
    // A repeat call returns 1 without re-adding devices or starting more threads.
    if (initialised_) {
        log_.call(qpc, "InitRifle() -> already initialised");
        return 1;
    }
    // On failure initialised_ stays false, so a later InitRifle can try again.
    if (!table_.create()) {
        log_.call(qpc, "InitRifle() -> out of memory");
        return 0;
    }
    initialised_ = true;
    log_.call(qpc, "InitRifle()");
    startSteering();
    if (config_.researchIntervalMs == 0) {
        // With an interval of 0, every device is added before InitRifle returns, each logged with
        // its own counter reading.
        while (findNext(qpcNow())) {
        }
    } else {
        startResearch();
    }
    return 1;
}

void Simulator::startResearch() {
    // With no devices left to find, no research thread is started.
    if (nextDevice_ >= config_.devices.size()) return;
    if (!startWorker(&Simulator::runResearch, researchStop_, researchThread_))
        log_.note("research thread could not start; no device will be found");
}

// A thread of the simulator's own, running `run` until its stop event is
// set. The thread keeps this DLL loaded while it runs.
bool Simulator::startWorker(void (Simulator::*run)(HANDLE stop), kit::UniqueHandle& stopEvent,
                            kit::UniqueHandle& threadHandle) {
    // A manual-reset event stays set, so every later wait sees the stop.
    kit::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HMODULE pinned = nullptr;
    // Without the unchanged-refcount flag this adds a reference to the DLL. The thread releases it
    // on exit, or the failure path below releases it.
    if (!stop || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                     reinterpret_cast<LPCWSTR>(&Simulator::workerMain), &pinned))
        return false;
    // The new thread takes ownership of start and deletes it.
    auto* start = new WorkerStart{this, run, stop.get(), pinned};
    kit::UniqueHandle thread(CreateThread(nullptr, 0, &Simulator::workerMain, start, 0, nullptr));
    if (!thread) {
        delete start;
        FreeLibrary(pinned);
        return false;
    }
    // The handles are stored only after the thread has started, so reset finds them empty when no
    // thread runs.
    stopEvent = std::move(stop);
    threadHandle = std::move(thread);
    return true;
}

DWORD WINAPI Simulator::workerMain(void* parameter) {
    auto* start = static_cast<WorkerStart*>(parameter);
    // The module handle is copied out before start is deleted, because it is still needed for the
    // final call.
    HMODULE pinned = start->pinnedModule;
    try {
        (start->simulator->*(start->run))(start->stop);
    } catch (...) {
    }
    delete start;
    // Releasing the reference and exiting in one call means the thread never returns into code
    // that may already be unloaded.
    FreeLibraryAndExitThread(pinned, 0);
}

void Simulator::runResearch(HANDLE stop) {
    // The interval is copied once, when the thread starts.
    const uint32_t intervalMs = config_.researchIntervalMs;
    for (;;) {
        // The wait ends either by timeout, which means find the next device, or by the stop event
        // (or a failed wait), which ends the thread.
        if (WaitForSingleObject(stop, intervalMs) != WAIT_TIMEOUT) return;
        ExclusiveLock lock(lock_);
        // While SetActive(0) is in force, research keeps waiting but adds nothing and consumes no
        // device.
        if (!active_) continue;
        // The thread ends after the last device has been added.
        if (!findNext(qpcNow())) return;
    }
}

// Steering: a file that tests and tools append lines to while the program
// runs; each complete line is applied once, in order.
void Simulator::startSteering() {
    if (steerPath_.empty()) return;
    if (startWorker(&Simulator::runSteering, steerStop_, steerThread_))
        log_.note("steering from " + wideToUtf8(steerPath_));
    else
        log_.note("steering thread could not start");
}

void Simulator::runSteering(HANDLE stop) {
    // pending carries a partial line across reads and polls, and steerOffset_ carries the file
    // position, so each byte is read only once.
    std::string pending;
    while (WaitForSingleObject(stop, kSteerPollMs) == WAIT_TIMEOUT) {
        kit::UniqueHandle file(CreateFileW(steerPath_.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // A missing or locked file is simply tried again at the next poll.
        if (!file) continue;
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(steerOffset_);
        if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) continue;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            steerOffset_ += got;
            pending.append(buffer, got);
            size_t eol;
            while ((eol = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // The lock is taken per line, so exports can run between two commands.
                ExclusiveLock lock(lock_);
                steer(line);
            }
            // Once a line grows past the limit, its buffered part is discarded, and whatever
            // follows it up to the newline is parsed as a line of its own.
            if (pending.size() > kMaxSteerLine) pending.clear();  // no line is that long
        }
    }
}

void Simulator::steer(const std::string& line) {
    // Blank and comment lines are skipped without a log entry.
    if (line.empty() || line[0] == '#') return;
    SteerCommand command;
    std::string problem = parseSteerCommand(line, command);
    const std::wstring& name = command.device.name;
    if (problem.empty()) {
        bool known = true;
        switch (command.kind) {
            case SteerCommand::Kind::Appear:
                // Appear can fail only when the table cannot allocate the record.
                known = table_.add(command.device);
                if (!known) problem = "out of memory";
                break;
            case SteerCommand::Kind::Vanish:
                known = table_.vanish(name);
                break;
            case SteerCommand::Kind::Battery:
                known = table_.setBattery(name, static_cast<uint8_t>(command.value));
                break;
            case SteerCommand::Kind::Connected:
                known = table_.setConnected(name, command.value != 0);
                break;
        }
        // For the other kinds, a false result means no device of that name was ever added.
        if (!known && problem.empty()) problem = "no device of this name";
    }
    // Every other line is logged, either as applied or with the reason it was ignored.
    log_.note(problem.empty() ? "steer: " + line : "steer line ignored (" + problem + "): " + line);
}

TalonixList* Simulator::getDevices(int64_t qpc) {
    ExclusiveLock lock(lock_);
    ensureLoaded();
    TalonixList* table = table_.table();
    // The table is null before InitRifle and again after reset.
    if (!table) {
        log_.call(qpc, "GetDevices() = null (InitRifle not called)");
        return nullptr;
    }
    log_.call(qpc, "GetDevices() = " + std::to_string(table->count) + " entries");
    return table;
}

int Simulator::testDevice(int64_t qpc, const TalonixDeviceRecord* record) {
    ExclusiveLock lock(lock_);
    ensureLoaded();
    if (!record) {
        log_.call(qpc, "TestDevice(null)");
        return 0;
    }
    // The pointer is checked against the store's own listed records before anything is read
    // through it, so a foreign or vanished record is rejected.
    if (!table_.listed(record)) {
        log_.call(qpc, "TestDevice(" + formatPointer(record) + ") -> not a device in the table");
        return 0;
    }
    log_.call(qpc, "TestDevice(\"" + wideToUtf8(DeviceTableStore::nameOf(record)) + "\")");
    return 1;
}

// Collects a description of every device in entries firstEntry..lastEntry and returns their count.
// An empty range still logs the call, with "[]", and returns 0.
int Simulator::output(int64_t qpc, const std::string& call, int firstEntry, int lastEntry) {
    ExclusiveLock lock(lock_);
    ensureLoaded();
    std::vector<std::wstring> reached;
    for (int entry = firstEntry; entry <= lastEntry; ++entry) table_.describeEntry(entry, reached);
    std::string line = call + " -> [";
    for (size_t i = 0; i < reached.size(); ++i) {
        if (i) line += "; ";
        line += wideToUtf8(reached[i]);
    }
    line += ']';
    log_.call(qpc, line);
    return static_cast<int>(reached.size());
}

int Simulator::outputToChannel(int64_t qpc, const std::string& call, int32_t channelCode) {
    // Code 0 means all entries, codes 2..7 mean one entry (code 5 is entry 3), and any other code
    // gives the empty range 0..-1.
    if (channelCode == 0) return output(qpc, call, 0, kEntryCount - 1);
    if (channelCode >= 2 && channelCode <= 7) return output(qpc, call, channelCode - 2, channelCode - 2);
    return output(qpc, call, 0, -1);
}

int Simulator::outputToAll(int64_t qpc, const std::string& call) { return output(qpc, call, 0, kEntryCount - 1); }

int Simulator::setActive(int64_t qpc, int32_t on) {
    ExclusiveLock lock(lock_);
    ensureLoaded();
    active_ = on != 0;
    log_.call(qpc, "SetActive(" + std::to_string(on) + ")");
    return 1;
}

int Simulator::batteryLevel(int64_t qpc) {
    ExclusiveLock lock(lock_);
    ensureLoaded();
    log_.call(qpc, "GetBatteryLevel() = " + std::to_string(config_.battery));
    return config_.battery;
}

void Simulator::reset() {
    // The handles are moved out under the lock, so no other call can see them while the threads
    // are being stopped.
    kit::UniqueHandle stop, thread, steerStop, steerThread;
    {
        ExclusiveLock lock(lock_);
        stop = std::move(researchStop_);
        thread = std::move(researchThread_);
        steerStop = std::move(steerStop_);
        steerThread = std::move(steerThread_);
    }
    // Both threads take the lock, so they are stopped without holding it.
    if (stop) SetEvent(stop.get());
    if (steerStop) SetEvent(steerStop.get());
    // Each thread is waited for without a timeout; it returns once it sees its stop event.
    if (thread) WaitForSingleObject(thread.get(), INFINITE);
    if (steerThread) WaitForSingleObject(steerThread.get(), INFINITE);

    ExclusiveLock lock(lock_);
    log_.note("reset");
    log_.close();
    // The table is destroyed only after both threads have ended, since both of them change it.
    table_.destroy();
    config_ = SimConfig();
    // Clearing loaded_ makes the next call reload the config and reopen the log. nextDevice_ = 0
    // makes research start again from the first device.
    loaded_ = false;
    initialised_ = false;
    active_ = true;
    nextDevice_ = 0;
}

}  // namespace talonix_sim
