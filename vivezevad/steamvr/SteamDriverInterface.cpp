#include "SteamDriverInterface.h"

#include <mmsystem.h>  // after windows.h, whose types it uses

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kStartAccelLimit = 20000;
// A safety net only: every change wakes the publisher at once.
constexpr DWORD kPublisherIdleWakeMs = 100;

std::atomic<SteamDriverInterface*> instance{nullptr};

struct FreezeTimer {
    SteamDriverInterface* owner;
    int milliseconds;
};

// The queue is opened with the program's static objects, before wWinMain.
SharedMessageQueue& openedCompanionQueue() {
    static SharedMessageQueue queue;
    static const bool opened = queue.open(kMessageQueueSection, kCompanionParticipant, kQueueCapacity);
    (void)opened;
    return queue;
}
SharedMessageQueue& queueAtStart = openedCompanionQueue();

}  // namespace

SharedMessageQueue& companionMessageQueue() { return openedCompanionQueue(); }

SteamDriverInterface& steamDriverInterface() {
    static SteamDriverInterface* created = [] {  // never destroyed
        auto* publisher = new SteamDriverInterface();
        instance = publisher;
        return publisher;
    }();
    return *created;
}

SteamDriverInterface* existingSteamDriverInterface() { return instance.load(); }

SteamDriverInterface::SteamDriverInterface() {
    timeBeginPeriod(1);  // millisecond sleeps for the freeze timers
    changeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    section.open(kKnucklesFixSection, kRecordSectionBytes);
    KnucklesFixSettings found{};
    section.read(&found, sizeof found);
    reservedFields = found;
    lastPublished = found;
    enabled = 0;
    accelLimit = kStartAccelLimit;
    freeze = 0;
    HANDLE thread = CreateThread(nullptr, 0, publisherMain, this, 0, nullptr);
    if (thread) CloseHandle(thread);
}

KnucklesFixSettings SteamDriverInterface::currentRecord() const {
    KnucklesFixSettings record = reservedFields;
    record.enabled = enabled;
    record.accelLimit = accelLimit;
    record.freeze = freeze;
    return record;
}

void SteamDriverInterface::setKnucklesFixEnabled(bool on) {
    storedEnabled = on;
    enabled = on ? 1 : 0;
    changed();
}

void SteamDriverInterface::setAccelLimit(int16_t rawCounts) {
    accelLimit = rawCounts;
    changed();
}

void SteamDriverInterface::setFreezeDuration(int milliseconds) { baseFreezeMs = milliseconds; }

void SteamDriverInterface::onKick(uint8_t power) {
    if (!storedEnabled || power == 0) return;
    // The base duration comes from the presets file: keep the sum a sane int.
    double duration = std::clamp(baseFreezeMs.load() + power / 2.5, 0.0, 3600000.0);
    auto* timer = new FreezeTimer{this, static_cast<int>(duration)};
    HANDLE thread = CreateThread(nullptr, 0, freezeTimerMain, timer, 0, nullptr);
    if (thread)
        CloseHandle(thread);
    else
        delete timer;
}

DWORD WINAPI SteamDriverInterface::freezeTimerMain(void* param) {
    auto* timer = static_cast<FreezeTimer*>(param);
    timer->owner->freezeFor(timer->milliseconds);
    delete timer;
    return 0;
}

// A burst of kicks keeps `freeze` up until the timer of the last one ends.
void SteamDriverInterface::freezeFor(int milliseconds) {
    uint32_t mine = ++kickCounter;
    freeze = 1;
    changed();
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
    if (kickCounter == mine) {
        freeze = 0;
        changed();
    }
}

DWORD WINAPI SteamDriverInterface::publisherMain(void* self) {
    static_cast<SteamDriverInterface*>(self)->publishChanges();
    return 0;
}

void SteamDriverInterface::publishChanges() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(publishLock);
            if (stopping) return;
            KnucklesFixSettings record = currentRecord();
            if (std::memcmp(&record, &lastPublished, sizeof record) != 0) publishLocked(record);
        }
        WaitForSingleObject(changeEvent, kPublisherIdleWakeMs);
    }
}

// A failed write is not retried: the change counts as published.
void SteamDriverInterface::publishLocked(const KnucklesFixSettings& record) {
    lastPublished = record;
    section.write(&record, sizeof record);
    sendDataChangedNotice(companionMessageQueue());
}

void SteamDriverInterface::stop() {
    std::lock_guard<std::mutex> guard(publishLock);
    if (stopping) return;
    stopping = true;
    freeze = 0;
    KnucklesFixSettings record = currentRecord();
    if (std::memcmp(&record, &lastPublished, sizeof record) != 0) publishLocked(record);
    section.close();
    SetEvent(changeEvent);
}
