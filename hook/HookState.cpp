#include "HookState.h"

#include "FileHooks.h"
#include "HookLog.h"
#include "OrphanedFreeze.h"
#include "shared/CompanionPresence.h"
#include "shared/Win32Kit.h"

namespace {
constexpr DWORD kMirrorPeriodMs = 10;
// The mirror's copies wait at most this long for a section's mutex, so a
// program holding it cannot stall the mirror: the last settings stay
// applied until the next pass gets through.
constexpr DWORD kMirrorLockWaitMs = 5;
}  // namespace

KnucklesFixSettings initialKnucklesFixSettings() {
    KnucklesFixSettings record{};
    record.enabled = 0;
    record.accelLimit = 2000;
    record.freeze = 0;
    for (int axis = 0; axis < 3; ++axis) {
        record.axisMax[axis] = 32767;
        record.axisMin[axis] = -32768;
    }
    return record;
}

HookState::HookState() { applySettings(initialKnucklesFixSettings()); }

imu::Settings HookState::filterSettings() const {
    imu::Settings current;
    current.enabled = enabled.load(std::memory_order_relaxed);
    current.accelLimit = accelLimit.load(std::memory_order_relaxed);
    current.freeze = freeze.load(std::memory_order_relaxed);
    return current;
}

void HookState::applySettings(const KnucklesFixSettings& record) {
    settings = record;
    enabled.store(record.enabled, std::memory_order_relaxed);
    accelLimit.store(record.accelLimit, std::memory_order_relaxed);
    freeze.store(record.freeze, std::memory_order_relaxed);
}

HookStatusRecord HookState::statusRecord() const {
    HookStatusRecord record{};
    record.version = kHookStatusVersion;
    record.problems = problems.load();
    record.trackingDriversHooked = trackingDriversHooked.load();
    return record;
}

HookState& hookState() {
    static HookState state;
    return state;
}

namespace {

bool openRecord(SharedRecordSection& section, const wchar_t* name) {
    if (section.open(name, kRecordSectionBytes)) return true;
    hooklog::setLogColor(hooklog::Red);
    hooklog::logLine(1, "Fail to open memory map");
    hooklog::setLogColor(hooklog::White);
    return false;
}

// Whether a companion runs in the session: its one-per-session mutex
// exists. The handle is closed at once, so that the mutex never outlives
// the companion. A mutex this process may not open exists all the same.
bool companionRuns() {
    const kit::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, kCompanionInstanceMutex));
    if (mutex) return true;
    return GetLastError() != ERROR_FILE_NOT_FOUND;
}

// The companion's record as the filter may apply it: a freeze its
// companion left behind when it ended is released, and said so once.
KnucklesFixSettings applicableRecord(freeze::OrphanedFreeze& orphan, const KnucklesFixSettings& published) {
    const bool runs = orphan.needsCompanionCheck(published) ? companionRuns() : true;
    const bool wasReleased = orphan.released();
    const KnucklesFixSettings applied = orphan.apply(published, runs);
    if (orphan.released() && !wasReleased) {
        hooklog::setLogColor(hooklog::Red);
        hooklog::logLine(1, "The companion has ended during a freeze: freeze released");
        hooklog::setLogColor(hooklog::White);
    }
    return applied;
}

}  // namespace

unsigned __stdcall settingsThread(void* argument) {
    auto& state = *static_cast<HookState*>(argument);
    SharedRecordSection data;
    SharedRecordSection applied;
    SharedRecordSection status;
    openRecord(data, kKnucklesFixSection);
    openRecord(applied, kKnucklesFixAppliedSection);
    status.open(kHookStatusSection, kHookStatusBytes);
    data.setLockWait(kMirrorLockWaitMs);
    applied.setLockWait(kMirrorLockWaitMs);
    status.setLockWait(kMirrorLockWaitMs);

    KnucklesFixSettings record = state.settings;
    data.write(&record, sizeof record);
    freeze::OrphanedFreeze orphan;
    while (state.stop.load() == 0) {
        // A record that could not be read in time is left for the next pass.
        if (data.isOpen() && data.read(&record, sizeof record)) state.applySettings(applicableRecord(orphan, record));
        record = state.settings;
        applied.write(&record, sizeof record);
        filehooks::forgetClosedHandles();
        hooklog::completeClockCalibration();
        if (hooklog::logFolderRefused()) state.addProblem(kLogFolderRefused);
        const HookStatusRecord own = state.statusRecord();
        status.write(&own, sizeof own);
        Sleep(kMirrorPeriodMs);
    }
    data.close();
    applied.close();
    status.close();
    return 0;
}
