#include "HookState.h"

#include "HookLog.h"

namespace {
constexpr DWORD kMirrorPeriodMs = 10;
// The mirror's copies wait at most this long for a section's mutex, so a
// program holding it cannot stall the mirror: the last settings stay
// applied until the next pass gets through.
constexpr DWORD kMirrorLockWaitMs = 5;
}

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

}  // namespace

unsigned __stdcall settingsThread(void* argument) {
    auto& state = *static_cast<HookState*>(argument);
    SharedRecordSection data;
    SharedRecordSection applied;
    openRecord(data, kKnucklesFixSection);
    openRecord(applied, kKnucklesFixAppliedSection);
    data.setLockWait(kMirrorLockWaitMs);
    applied.setLockWait(kMirrorLockWaitMs);

    KnucklesFixSettings record = state.settings;
    data.write(&record, sizeof record);
    while (state.stop.load() == 0) {
        if (data.isOpen() && data.read(&record, sizeof record)) state.applySettings(record);
        record = state.settings;
        applied.write(&record, sizeof record);
        Sleep(kMirrorPeriodMs);
    }
    data.close();
    applied.close();
    return 0;
}
