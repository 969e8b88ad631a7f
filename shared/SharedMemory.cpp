#include "SharedMemory.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "shared/Win32Kit.h"

namespace {

void printToStandardOutput(const char* text) {
    fputs(text, stdout);
    fflush(stdout);
}

std::atomic<SharedMemoryPrinter> currentPrinter{printToStandardOutput};

void reportMapFailure(DWORD error) {
    char text[64];
    snprintf(text, sizeof text, "Could not map view of file (%d).\n", static_cast<int>(error));
    currentPrinter.load()(text);
}

// A fresh section is zero-filled through a view; should no view be had at
// once, try again this often, and give up after this long.
constexpr DWORD kZeroFillRetryMs = 100;
constexpr ULONGLONG kZeroFillGiveUpMs = 3000;

uint64_t queueSectionBytes(uint32_t capacity) {
    return static_cast<uint64_t>(capacity) * kQueueSlotBytes + sizeof(uint32_t);
}

std::wstring mutexName(const wchar_t* section) { return std::wstring(section) + L"_mutex"; }

// A view of a section's first `bytes` bytes (0: all of it), unmapped when it
// goes. A failed mapping leaves its error in GetLastError().
class View {
public:
    View(HANDLE section, DWORD access, uint64_t bytes) {
        if (!section) {
            SetLastError(ERROR_INVALID_HANDLE);
        } else if (bytes > SIZE_MAX) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        } else {
            base_.reset(MapViewOfFile(section, access, 0, 0, static_cast<SIZE_T>(bytes)));
        }
    }

    explicit operator bool() const { return static_cast<bool>(base_); }
    uint8_t* bytes() const { return static_cast<uint8_t*>(base_.get()); }

private:
    kit::UniqueMappedView base_;
};

// Holds a section's mutex for one copy, waiting for it at most `waitMs`:
// the other side holds it only for a copy too, so a longer wait means a
// program that keeps it (stuck, or hostile), and no caller may hang on that.
// A mutex abandoned by a process that died holding it is ours all the same,
// and said so. Without a mutex (it could not be made) the copy goes ahead
// unguarded, as the record is a plain block of bytes.
class Lock {
public:
    Lock(HANDLE mutex, DWORD waitMs, const wchar_t* sectionName) {
        if (!mutex) {
            usable_ = true;
            return;
        }
        const DWORD result = WaitForSingleObject(mutex, waitMs);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) held_ = mutex;
        usable_ = held_ != nullptr;
        if (result == WAIT_ABANDONED)
            report("was abandoned by a program that ended holding it; taken over", sectionName);
        else if (result == WAIT_TIMEOUT)
            timedOut_ = true;
        else if (result != WAIT_OBJECT_0)
            report("could not be waited for", sectionName);
    }
    ~Lock() {
        if (held_) ReleaseMutex(held_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // Whether the copy may go ahead.
    explicit operator bool() const { return usable_; }
    bool waitTimedOut() const { return timedOut_; }

private:
    static void report(const char* what, const wchar_t* sectionName) {
        char text[160];
        snprintf(text, sizeof text, "Mutex %ls_mutex %s.\n", sectionName ? sectionName : L"?", what);
        currentPrinter.load()(text);
    }

    HANDLE held_ = nullptr;
    bool usable_ = false;
    bool timedOut_ = false;
};

// Tells once per episode that a section's mutex stays held elsewhere: the
// hook library copies every 10 ms, and a log line each time would drown the
// log.
void noteWait(const Lock& lock, bool& busy, const wchar_t* sectionName, DWORD waitMs) {
    if (lock.waitTimedOut() && !busy) {
        char text[160];
        snprintf(text, sizeof text,
                 "Mutex %ls_mutex is held by another program (waited %lu ms); the copy is skipped.\n",
                 sectionName ? sectionName : L"?", static_cast<unsigned long>(waitMs));
        currentPrinter.load()(text);
    }
    busy = lock.waitTimedOut();
}

// The writeIndex as found in the section, read once: whatever the other
// side writes afterwards, the caller works with this value.
uint32_t loadWriteIndex(const uint8_t* base) { return *reinterpret_cast<const volatile uint32_t*>(base); }
void storeWriteIndex(uint8_t* base, uint32_t value) { *reinterpret_cast<volatile uint32_t*>(base) = value; }

struct SectionHandle {
    kit::UniqueHandle handle;
    bool existed = false;         // opened, not made by this call
    bool creationFailed = false;  // CreateFileMapping itself failed
    DWORD error = ERROR_SUCCESS;  // why there is no handle
};

// Opens the named section; when there is none and `bytes` is not 0, creates
// it in the page file and zero-fills it.
SectionHandle openOrCreateSection(const wchar_t* name, uint64_t bytes) {
    SectionHandle result;
    if (!name || !*name) {
        result.error = ERROR_INVALID_NAME;
        return result;
    }
    result.handle.reset(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name));
    if (result.handle) {
        result.existed = true;
        return result;
    }
    result.error = GetLastError();
    if (bytes == 0) return result;

    if (bytes > SIZE_MAX) {
        result.creationFailed = true;
        result.error = ERROR_NOT_ENOUGH_MEMORY;
        return result;
    }
    result.handle.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                           static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes), name));
    if (!result.handle) {
        result.creationFailed = true;
        result.error = GetLastError();
        return result;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another process made it between our open and our create: it is
        // theirs, already zero-filled and possibly written to.
        result.existed = true;
        return result;
    }

    const ULONGLONG giveUpAt = GetTickCount64() + kZeroFillGiveUpMs;
    for (;;) {
        View view(result.handle.get(), FILE_MAP_WRITE, bytes);
        if (view) {
            memset(view.bytes(), 0, static_cast<size_t>(bytes));
            return result;
        }
        result.error = GetLastError();
        if (GetTickCount64() >= giveUpAt) break;
        Sleep(kZeroFillRetryMs);
    }
    result.handle.reset();
    return result;
}

void closeHandles(kit::UniqueHandle& section, kit::UniqueHandle& mutex) {
    section.reset();
    if (mutex) {
        ReleaseMutex(mutex.get());  // fails harmlessly unless this thread holds it
        mutex.reset();
    }
}

}  // namespace

void setSharedMemoryPrinter(SharedMemoryPrinter printer) {
    currentPrinter.store(printer ? printer : printToStandardOutput);
}

bool SharedRecordSection::open(const wchar_t* name, uint32_t size) {
    close();
    SectionHandle opened = openOrCreateSection(name, size);
    if (opened.creationFailed) return false;
    if (!opened.handle) {
        reportMapFailure(opened.error);
        return false;
    }
    section_ = std::move(opened.handle);
    mutex_.reset(CreateMutexW(nullptr, FALSE, mutexName(name).c_str()));
    sectionName_ = name;
    busy_ = false;
    return true;
}

bool SharedRecordSection::write(const void* data, uint32_t size) {
    if (!section_ || (size && !data)) return false;
    View view(section_.get(), FILE_MAP_WRITE, size);
    if (!view) return false;
    Lock lock(mutex_.get(), lockWaitMs_, sectionName_.c_str());
    noteWait(lock, busy_, sectionName_.c_str(), lockWaitMs_);
    if (!lock) return false;
    if (size) memcpy(view.bytes(), data, size);
    return true;
}

bool SharedRecordSection::read(void* data, uint32_t size) {
    if (!section_ || !size || !data) return false;
    View view(section_.get(), FILE_MAP_READ, size);
    if (!view) return false;
    Lock lock(mutex_.get(), lockWaitMs_, sectionName_.c_str());
    noteWait(lock, busy_, sectionName_.c_str(), lockWaitMs_);
    if (!lock) return false;
    memcpy(data, view.bytes(), size);
    return true;
}

void SharedRecordSection::close() { closeHandles(section_, mutex_); }

bool readExistingSection(const wchar_t* name, void* data, uint32_t size, bool* busy) {
    if (busy) *busy = false;
    if (!name || !*name || !data || size == 0) return false;
    const kit::UniqueHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
    if (!section) return false;
    // Only the owner's mutex: opening never makes one.
    const kit::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, mutexName(name).c_str()));
    View view(section.get(), FILE_MAP_READ, size);
    if (!view) return false;
    Lock lock(mutex.get(), kSectionLockWaitMs, name);
    if (!lock) {
        if (busy) *busy = lock.waitTimedOut();
        return false;
    }
    memcpy(data, view.bytes(), size);
    return true;
}

bool SharedMessageQueue::open(const wchar_t* name, uint8_t ownId, uint32_t capacity) {
    close();
    SectionHandle opened = openOrCreateSection(name, capacity ? queueSectionBytes(capacity) : 0);
    if (opened.existed) {
        // Unlocked, as the peer's own start does: only a starting point.
        View head(opened.handle.get(), FILE_MAP_READ, sizeof(uint32_t));
        if (head) {
            uint32_t writeIndex = loadWriteIndex(head.bytes());
            firstUnread_ = writeIndex < capacity ? writeIndex : 0;
        }
    }
    if (!opened.handle) {
        reportMapFailure(opened.error);
        return false;
    }
    section_ = std::move(opened.handle);
    ownId_ = ownId;
    slots_ = capacity;
    mutex_.reset(CreateMutexW(nullptr, FALSE, mutexName(name).c_str()));
    sectionName_ = name;
    busy_ = false;
    return true;
}

bool SharedMessageQueue::send(const void* data, uint32_t length, uint8_t targetId) {
    if (length >= kQueuePayloadBytes || targetId == ownId_ || !section_ || slots_ == 0) return false;
    if (length && !data) return false;
    // A section smaller than our capacity says cannot be mapped this large,
    // so no slot is ever written past its end.
    View view(section_.get(), FILE_MAP_WRITE, queueSectionBytes(slots_));
    if (!view) return false;
    Lock lock(mutex_.get(), kSectionLockWaitMs, sectionName_.c_str());
    noteWait(lock, busy_, sectionName_.c_str(), kSectionLockWaitMs);
    if (!lock) return false;

    uint8_t* base = view.bytes();
    uint32_t index = loadWriteIndex(base);
    if (index >= slots_) index = 0;
    uint8_t* slot = base + sizeof(uint32_t) + static_cast<size_t>(index) * kQueueSlotBytes;
    const uint16_t length16 = static_cast<uint16_t>(length);
    slot[0] = ownId_;
    slot[1] = targetId;
    memcpy(slot + 2, &length16, sizeof length16);
    if (length) memcpy(slot + 4, data, length);
    memset(slot + 4 + length, 0, kQueuePayloadBytes - length);
    storeWriteIndex(base, index + 1 <= slots_ - 1 ? index + 1 : 0);
    return true;
}

bool SharedMessageQueue::peekLastWritten(uint32_t ringSlots, QueueSlotPeek& peek) const {
    peek = QueueSlotPeek{};
    if (!section_ || ringSlots == 0) return false;
    View view(section_.get(), FILE_MAP_READ, queueSectionBytes(ringSlots));
    if (!view) return false;
    Lock lock(mutex_.get(), kSectionLockWaitMs, sectionName_.c_str());
    if (!lock) return false;

    const uint8_t* base = view.bytes();
    peek.writeIndex = loadWriteIndex(base);
    const uint32_t next = peek.writeIndex < ringSlots ? peek.writeIndex : 0;
    peek.slot = next == 0 ? ringSlots - 1 : next - 1;
    const uint8_t* slot = base + sizeof(uint32_t) + static_cast<size_t>(peek.slot) * kQueueSlotBytes;
    peek.senderId = slot[0];
    peek.targetId = slot[1];
    memcpy(&peek.length, slot + 2, sizeof peek.length);
    memcpy(peek.payload, slot + 4, sizeof peek.payload);
    return true;
}

void SharedMessageQueue::close() {
    closeHandles(section_, mutex_);
    slots_ = 0;
    firstUnread_ = 0;
    ownId_ = 0;
}

bool sendDataChangedNotice(SharedMessageQueue& queue) {
    uint8_t payload[kDataChangedNoticeLength] = {};
    const uint32_t code = kDataChangedNoticeCode;
    memcpy(payload, &code, sizeof code);  // bytes 4..11 stay 0
    return queue.send(payload, sizeof payload, kDataChangedNoticeTarget);
}
