// The hook library's shared state: its module, the stop flag of the
// settings thread, the current copy of the companion's knuckles-fix record
// and the message queue.
#pragma once

#include "ImuFilter.h"
#include "shared/HookStatus.h"
#include "shared/SharedMemory.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

struct HookState {
    HMODULE module = nullptr;
    std::atomic<int32_t> stop{0};
    // Written by the settings thread only.
    KnucklesFixSettings settings{};
    // The three fields the filter reads on the server's threads, published
    // by the settings thread after each copy.
    std::atomic<uint8_t> enabled{0};
    std::atomic<int16_t> accelLimit{2000};
    std::atomic<uint8_t> freeze{0};
    SharedMessageQueue* queue = nullptr;
    // What the library could not do (HookProblem bits) and how many tracking
    // drivers it hooked, published in "VEXA_SI_HOOK" by the settings thread.
    std::atomic<uint32_t> problems{0};
    std::atomic<uint32_t> trackingDriversHooked{0};

    void addProblem(uint32_t problem) { problems.fetch_or(problem); }
    HookStatusRecord statusRecord() const;

    HookState();
    // What the filter needs, each field read once.
    imu::Settings filterSettings() const;
    // Publishes `record` as the current settings.
    void applySettings(const KnucklesFixSettings& record);
};

HookState& hookState();

// The initial record: off, limit 2000, no freeze, full axis ranges.
KnucklesFixSettings initialKnucklesFixSettings();

// The mirror loop: writes the state's record into "VEXA_SI_DATA" once, then
// every 10 ms copies "VEXA_SI_DATA" into the state and the state into
// "VEXA_SI_DATA_W", until the stop flag is set. A freeze set by a companion
// that no longer runs is not applied (nor mirrored). Each period also
// forgets the receiver handles closed behind the file hooks' back and
// publishes the library's own state in "VEXA_SI_HOOK". A C
// runtime thread routine.
unsigned __stdcall settingsThread(void* state);
