// The simulated device library behind the exports: its configuration, the
// device table, the research thread that "finds" devices, and the call log.
// One SRW lock guards all of it; exports may come from any thread at once.
#pragma once

#include <cstdint>
#include <string>

#include "CallLog.h"
#include "DeviceTableStore.h"
#include "SimConfig.h"
#include "shared/Win32Kit.h"

namespace talonix_sim {

class Simulator;

struct WorkerStart {
    Simulator* simulator;
    void (Simulator::*run)(HANDLE stop);
    HANDLE stop;
    HMODULE pinnedModule;  // keeps this DLL loaded while the thread runs
};

class Simulator {
public:
    static Simulator& instance();  // created on first use, never destroyed

    // `qpc` is the performance counter taken on entry to the export; `call`
    // is the call as the log shows it, e.g. "KickChannel(255, 2)".
    int initRifle(int64_t qpc);
    TalonixList* getDevices(int64_t qpc);
    int testDevice(int64_t qpc, const TalonixDeviceRecord* record);
    int outputToChannel(int64_t qpc, const std::string& call, int32_t channelCode);
    int outputToAll(int64_t qpc, const std::string& call);
    int setActive(int64_t qpc, int32_t on);
    int batteryLevel(int64_t qpc);
    void reset();

private:
    Simulator() = default;

    void ensureLoaded();         // under the lock
    bool findNext(int64_t qpc);  // under the lock; true while devices remain unfound
    void startResearch();        // under the lock
    int output(int64_t qpc, const std::string& call, int firstEntry, int lastEntry);
    void runResearch(HANDLE stop);
    void startSteering();  // under the lock
    void runSteering(HANDLE stop);
    void steer(const std::string& line);  // under the lock
    bool startWorker(void (Simulator::*run)(HANDLE stop), kit::UniqueHandle& stopEvent,
                     kit::UniqueHandle& threadHandle);
    static DWORD WINAPI workerMain(void* parameter);

    SRWLOCK lock_ = SRWLOCK_INIT;
    bool loaded_ = false;       // configuration read, log opened
    bool initialised_ = false;  // InitRifle has built the table
    bool active_ = true;        // automatic research on
    size_t nextDevice_ = 0;     // config_.devices[nextDevice_] is the next to be found
    SimConfig config_;
    CallLog log_;
    DeviceTableStore table_;
    kit::UniqueHandle researchStop_;
    kit::UniqueHandle researchThread_;
    std::wstring steerPath_;  // the steering file, read from steerOffset_ on
    uint64_t steerOffset_ = 0;
    kit::UniqueHandle steerStop_;
    kit::UniqueHandle steerThread_;
};

}  // namespace talonix_sim
