// The named shared-memory sections through which the companion and the
// hook library talk: one 24-byte knuckles-fix record per record section,
// and a ring of message slots. Each section is guarded by a named mutex
// "<section name>_mutex". One source, compiled into both deliverables.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "KnucklesFixSettings.h"
#include "Win32Kit.h"

constexpr wchar_t kKnucklesFixSection[] = L"VEXA_SI_DATA";
constexpr wchar_t kKnucklesFixAppliedSection[] = L"VEXA_SI_DATA_W";
constexpr wchar_t kMessageQueueSection[] = L"VEXA_SI_MESS";
constexpr uint32_t kRecordSectionBytes = 24;
constexpr uint32_t kQueueSlotBytes = 65540;  // sender, target, length, 65536 payload bytes
constexpr uint32_t kQueuePayloadBytes = 65536;
constexpr uint32_t kQueueCapacity = 100;
constexpr uint8_t kHookParticipant = 1;
constexpr uint8_t kCompanionParticipant = 2;

// The one message the system sends on the queue: the companion tells that
// the records changed. Payload: u32 code, u32 0, 4 bytes not meaningful.
constexpr uint32_t kDataChangedNoticeLength = 12;
constexpr uint32_t kDataChangedNoticeCode = 12;
constexpr uint8_t kDataChangedNoticeTarget = 0;

// How long a copy waits for a section's mutex before it gives up (and says
// so, once per episode): the other side holds it only for a copy, so a
// longer hold is a program that keeps it, and nothing may hang on that.
constexpr DWORD kSectionLockWaitMs = 100;

// Where the sections' failure messages go ("Could not map view of file
// (%d).\n"); standard output unless the program routes them to its log
// (nullptr: standard output again).
using SharedMemoryPrinter = void (*)(const char* text);
void setSharedMemoryPrinter(SharedMemoryPrinter printer);

// A section holding one record, read and written whole under its mutex.
class SharedRecordSection {
public:
    SharedRecordSection() = default;
    ~SharedRecordSection() { close(); }
    SharedRecordSection(const SharedRecordSection&) = delete;
    SharedRecordSection& operator=(const SharedRecordSection&) = delete;

    // Opens the section, creating and zero-filling it with `size` bytes when
    // it does not exist and size is not 0; opens or creates its mutex.
    bool open(const wchar_t* name, uint32_t size);
    // Copy under the mutex. False, with nothing copied, when the section is
    // not open, has no view of that size, or its mutex stays held elsewhere
    // beyond the wait (see setLockWait).
    bool write(const void* data, uint32_t size);
    bool read(void* data, uint32_t size);
    void close();
    bool isOpen() const { return static_cast<bool>(section_); }
    // The longest wait for the mutex, kSectionLockWaitMs unless set.
    void setLockWait(DWORD milliseconds) { lockWaitMs_ = milliseconds; }
    // Whether the last copy gave up because the mutex was held elsewhere.
    bool lockBusy() const { return busy_; }

private:
    kit::UniqueHandle section_;
    kit::UniqueHandle mutex_;
    std::wstring sectionName_;
    DWORD lockWaitMs_ = kSectionLockWaitMs;
    bool busy_ = false;
};

// Copies the first `size` bytes of the section `name` under its mutex, if
// the section exists: creates nothing (no section, no mutex) and keeps no
// handle, so that looking never keeps another process's section alive.
// False when there is no such section or no view of that size, or when its
// mutex stays held elsewhere beyond kSectionLockWaitMs; then `busy`, if
// given, is set: the section is there, only not readable now.
bool readExistingSection(const wchar_t* name, void* data, uint32_t size, bool* busy = nullptr);

// A copy of the head of one queue slot, for diagnostics.
struct QueueSlotPeek {
    uint32_t writeIndex = 0;  // as found in the section, even out of range
    uint32_t slot = 0;        // the slot copied
    uint8_t senderId = 0;
    uint8_t targetId = 0;
    uint16_t length = 0;
    uint8_t payload[32] = {};  // the payload's first bytes
};

// A ring of `capacity` message slots after a u32 writeIndex. Sends never
// block on readers: the oldest slot is overwritten.
class SharedMessageQueue {
public:
    SharedMessageQueue() = default;
    ~SharedMessageQueue() { close(); }
    SharedMessageQueue(const SharedMessageQueue&) = delete;
    SharedMessageQueue& operator=(const SharedMessageQueue&) = delete;

    bool open(const wchar_t* name, uint8_t ownId, uint32_t capacity);
    // False, with nothing sent, when the mutex stays held elsewhere beyond
    // kSectionLockWaitMs (among other refusals).
    bool send(const void* data, uint32_t length, uint8_t targetId);
    // Copies, under the mutex, the writeIndex and the slot written last in a
    // ring of `ringSlots` slots (the one before writeIndex; an out-of-range
    // writeIndex counts as 0, as for send), and changes nothing. False when
    // nothing is open or the section is smaller than such a ring.
    bool peekLastWritten(uint32_t ringSlots, QueueSlotPeek& peek) const;
    void close();
    bool isOpen() const { return static_cast<bool>(section_); }
    uint32_t capacity() const { return slots_; }
    uint32_t readIndex() const { return firstUnread_; }

private:
    uint32_t slots_ = 0;
    uint32_t firstUnread_ = 0;
    uint8_t ownId_ = 0;
    kit::UniqueHandle section_;
    kit::UniqueHandle mutex_;
    std::wstring sectionName_;
    bool busy_ = false;
};

// Sends the data-changed notice (to target 0) on `queue`.
bool sendDataChangedNotice(SharedMessageQueue& queue);
