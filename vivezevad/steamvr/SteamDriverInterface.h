// The companion's side of the knuckles fix: it keeps the record that the
// hook library inside the VR server applies, publishes every change of it
// to "VEXA_SI_DATA" (followed by a notice in the companion's message queue)
// within a millisecond, and holds `freeze` for a while after each kick.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "shared/SharedMemory.h"
#include "../common/ProcessWide.h"

class SteamDriverInterface {
public:
    void setKnucklesFixEnabled(bool on);
    void setAccelLimit(int16_t rawCounts);
    void setFreezeDuration(int milliseconds);
    // Starts a post-kick freeze of the base duration + power ÷ 2.5 ms and
    // returns at once; nothing while the fix is off or for power 0.
    void onKick(uint8_t power);
    // Publishes the record with freeze 0, so that a program ending during a
    // freeze never leaves the controllers' samples held, then stops the
    // publisher and closes the section.
    void stop();

    // The record as it stands now (what the publisher will publish next).
    KnucklesFixSettings currentRecord() const;
    // The record written to "VEXA_SI_DATA" last. Takes no lock: any thread
    // may ask at any time without holding up a publication.
    KnucklesFixSettings publishedRecord() const;
    // Has the publisher write the current record to "VEXA_SI_DATA" again,
    // changed or not, with its notice, as for any publication; returns at
    // once. For a VR driver that has lost the companion's settings.
    void republish();

private:
    friend class ProcessWide<SteamDriverInterface>;
    SteamDriverInterface();

    void publishChanges();
    // Writes the record and sends the notice; false, with nothing counted
    // as published, when the record could not be written.
    bool publishLocked(const KnucklesFixSettings& record);
    void timeFreezes();
    void changed() { SetEvent(changeEvent_); }

    static DWORD WINAPI publisherMain(void* self);
    static DWORD WINAPI freezeTimerMain(void* param);

    SharedRecordSection section_;
    KnucklesFixSettings reservedFields_{};  // everything but the three live fields, as found at start
    KnucklesFixSettings lastPublished_{};
    std::atomic<uint8_t> enabled_{0};
    std::atomic<int16_t> accelLimit_{0};
    std::atomic<uint8_t> freeze_{0};
    std::atomic<bool> storedEnabled_{false};
    std::atomic<int> baseFreezeMs_{0};
    std::mutex freezeLock_;  // the kick counter and the end of the latest kick's freeze
    uint32_t kickCounter_ = 0;
    ULONGLONG freezeEnd_ = 0;  // steady clock, microseconds
    HANDLE kickEvent_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> republishWanted_{false};
    // enabled, accelLimit and freeze of lastPublished, packed, for
    // publishedRecord(); the reserved fields never change after start.
    std::atomic<uint32_t> publishedLiveFields_{0};
    std::mutex publishLock_;       // one publication at a time: the publisher's or stop's
    bool publishFailing_ = false;  // under publishLock: the last write failed (logged once)
    HANDLE changeEvent_ = nullptr;
};

// Creates the publisher (opening the section and starting its thread) on first call.
SteamDriverInterface& steamDriverInterface();
SteamDriverInterface* existingSteamDriverInterface();

// The companion's message queue on "VEXA_SI_MESS" (participant 2, 100
// slots), opened while the program's static objects are constructed.
SharedMessageQueue& companionMessageQueue();
