// The hook library's shared state: its module, the stop flag of the
// settings thread, the current copy of the companion's knuckles-fix record
// and the message queue.
#pragma once

#include "ImuFilter.h"
#include "shared/SharedMemory.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

// The caption of the library's message boxes.
constexpr char kMessageBoxCaption[] = "Talonix hook";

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
// forgets the receiver handles closed behind the file hooks' back. A C
// runtime thread routine.
unsigned __stdcall settingsThread(void* state);
