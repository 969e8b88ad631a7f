#include "SteamDriverInterface.h"
#include "shared/Win32Kit.h"

#include <mmsystem.h>  // after windows.h, whose types it uses

#include <algorithm>
#include <cstring>

#include "../common/Log.h"

namespace {

constexpr int16_t kStartAccelLimit = 20000;
// A safety net only: every change wakes the publisher at once.
constexpr DWORD kPublisherIdleWakeMs = 100;

// Microseconds of a steady clock (GetTickCount64 steps by up to 16 ms on Windows).
ULONGLONG nowMicroseconds() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<ULONGLONG>(counter.QuadPart / frequency * 1000000 +
                                  counter.QuadPart % frequency * 1000000 / frequency);
}

uint32_t packLiveFields(const KnucklesFixSettings& record) {
    return uint32_t{record.enabled} | uint32_t{static_cast<uint16_t>(record.accelLimit)} << 8 |
           uint32_t{record.freeze} << 24;
}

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

SteamDriverInterface& steamDriverInterface() { return ProcessWide<SteamDriverInterface>::get(); }

SteamDriverInterface* existingSteamDriverInterface() { return ProcessWide<SteamDriverInterface>::existing(); }

SteamDriverInterface::SteamDriverInterface() {
    timeBeginPeriod(1);  // millisecond waits for the freeze timer
    changeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    kickEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    section_.open(kKnucklesFixSection, kRecordSectionBytes);
    KnucklesFixSettings found{};
    section_.read(&found, sizeof found);
    reservedFields_ = found;
    lastPublished_ = found;
    publishedLiveFields_ = packLiveFields(found);
    enabled_ = 0;
    accelLimit_ = kStartAccelLimit;
    freeze_ = 0;
    // They run as long as the process.
    for (LPTHREAD_START_ROUTINE body : {publisherMain, freezeTimerMain}) kit::startDetachedThread(body, this);
}

KnucklesFixSettings SteamDriverInterface::currentRecord() const {
    KnucklesFixSettings record = reservedFields_;
    record.enabled = enabled_;
    record.accelLimit = accelLimit_;
    record.freeze = freeze_;
    return record;
}

KnucklesFixSettings SteamDriverInterface::publishedRecord() const {
    const uint32_t live = publishedLiveFields_;
    KnucklesFixSettings record = reservedFields_;
    record.enabled = static_cast<uint8_t>(live);
    record.accelLimit = static_cast<int16_t>(static_cast<uint16_t>(live >> 8));
    record.freeze = static_cast<uint8_t>(live >> 24);
    return record;
}

void SteamDriverInterface::republish() {
    republishWanted_ = true;
    changed();
}

void SteamDriverInterface::setKnucklesFixEnabled(bool on) {
    storedEnabled_ = on;
    enabled_ = on ? 1 : 0;
    changed();
}

void SteamDriverInterface::setAccelLimit(int16_t rawCounts) {
    accelLimit_ = rawCounts;
    changed();
}

void SteamDriverInterface::setFreezeDuration(int milliseconds) { baseFreezeMs_ = milliseconds; }

void SteamDriverInterface::onKick(uint8_t power) {
    if (!storedEnabled_ || power == 0) return;
    // The base duration comes from the presets file: keep the sum a sane int.
    double duration = std::clamp(baseFreezeMs_.load() + power / 2.5, 0.0, 3600000.0);
    {
        std::lock_guard<std::mutex> guard(freezeLock_);
        ++kickCounter_;
        freezeEnd_ = nowMicroseconds() + 1000ULL * static_cast<ULONGLONG>(static_cast<int>(duration));
        freeze_ = 1;
    }
    changed();
    SetEvent(kickEvent_);
}

// Ends the freeze when the last kick's duration has passed: a burst of kicks
// keeps `freeze` up until then. One thread for all kicks; starting a thread
// per kick would cost about a millisecond each under Wine.
void SteamDriverInterface::timeFreezes() {
    uint32_t ended = 0;  // the kick whose freeze was ended last
    for (;;) {
        DWORD wait = INFINITE;
        {
            std::lock_guard<std::mutex> guard(freezeLock_);
            if (kickCounter_ != ended) {
                ULONGLONG now = nowMicroseconds();
                if (now >= freezeEnd_) {
                    ended = kickCounter_;
                    freeze_ = 0;
                    changed();
                    continue;
                }
                wait = static_cast<DWORD>((freezeEnd_ - now + 999) / 1000);
            }
        }
        WaitForSingleObject(kickEvent_, wait);
    }
}

DWORD WINAPI SteamDriverInterface::freezeTimerMain(void* self) {
    static_cast<SteamDriverInterface*>(self)->timeFreezes();
    return 0;
}

DWORD WINAPI SteamDriverInterface::publisherMain(void* self) {
    static_cast<SteamDriverInterface*>(self)->publishChanges();
    return 0;
}

void SteamDriverInterface::publishChanges() {
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(publishLock_);
            if (stopping_) return;
            KnucklesFixSettings record = currentRecord();
            const bool again = republishWanted_.exchange(false);
            if ((again || std::memcmp(&record, &lastPublished_, sizeof record) != 0) && !publishLocked(record) && again)
                republishWanted_ = true;  // asked for, not done yet
        }
        WaitForSingleObject(changeEvent_, kPublisherIdleWakeMs);
    }
}

// Only a written record counts as published: after a failed write (the
// mutex held elsewhere beyond its wait) the record still differs from
// lastPublished, so the publisher's next pass, at most
// kPublisherIdleWakeMs later, tries again, and the status line never says
// "applied" for settings the driver could not have.
bool SteamDriverInterface::publishLocked(const KnucklesFixSettings& record) {
    if (!section_.write(&record, sizeof record)) {
        if (!publishFailing_) logLine("VR driver : the settings could not be written to VEXA_SI_DATA; trying again\n");
        publishFailing_ = true;
        return false;
    }
    if (publishFailing_) logLine("VR driver : the settings are written to VEXA_SI_DATA again\n");
    publishFailing_ = false;
    lastPublished_ = record;
    publishedLiveFields_ = packLiveFields(record);
    sendDataChangedNotice(companionMessageQueue());
    return true;
}

void SteamDriverInterface::stop() {
    std::lock_guard<std::mutex> guard(publishLock_);
    if (stopping_) return;
    stopping_ = true;
    freeze_ = 0;
    KnucklesFixSettings record = currentRecord();
    if (std::memcmp(&record, &lastPublished_, sizeof record) != 0) publishLocked(record);
    section_.close();
    SetEvent(changeEvent_);
}
