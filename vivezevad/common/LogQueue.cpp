#include "LogQueue.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "shared/Win32Kit.h"

namespace {

// One hand-over to the sink is at most this long, so that a flush on a slow
// console is not stuck behind one enormous write.
constexpr size_t kMaxSinkPiece = 64 * 1024;
// After each write the writer lets lines gather for this long before the
// next one. A console costs about as much per write as per line, and
// another process (the console host) does that work on the same cores as
// the device outputs: a few writes a second of many lines each cost far
// less than a write per line. Flushes and the way out do not wait.
constexpr DWORD kGatherMs = 20;

}  // namespace

LogQueue::LogQueue(size_t capacityBytes, Sink sink)
    : capacity_(std::max<size_t>(capacityBytes, 1)), ring_(new char[capacity_]), sink_(std::move(sink)) {
    thread_.reset(CreateThread(nullptr, 0, writerMain, this, 0, nullptr));
}

LogQueue::~LogQueue() {
    {
        kit::ExclusiveLock hold(lock_);
        stopping_ = true;
    }
    WakeConditionVariable(&queued_);
    if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
}

std::string LogQueue::droppedNotice(uint64_t count) {
    return "Log : " + std::to_string(count) + (count == 1 ? " line" : " lines") +
           " dropped: the log could not keep up\n";
}

bool LogQueue::push(std::string_view text) {
    bool fits = false;
    bool wakeWriter = false;
    {
        kit::ExclusiveLock hold(lock_);
        fits = text.size() <= capacity_ - static_cast<size_t>(head_ - tail_);
        if (fits) {
            size_t at = static_cast<size_t>(head_ % capacity_);
            size_t first = std::min(text.size(), capacity_ - at);
            memcpy(ring_.get() + at, text.data(), first);
            memcpy(ring_.get(), text.data() + first, text.size() - first);
            head_ += text.size();
        } else {
            ++droppedSinceNotice_;
            ++droppedTotal_;
        }
        wakeWriter = writerIdle_;
        writerIdle_ = false;
    }
    if (wakeWriter) WakeConditionVariable(&queued_);
    return fits;
}

bool LogQueue::flush(DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    kit::ExclusiveLock hold(lock_);
    const uint64_t target = head_;
    ++flushing_;
    WakeConditionVariable(&queued_);  // no gathering while someone waits
    bool done = true;
    while (tail_ < target || (droppedSinceNotice_ > 0 && thread_)) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            done = false;
            break;
        }
        SleepConditionVariableSRW(&written_, &lock_, static_cast<DWORD>(deadline - now), 0);
    }
    --flushing_;
    return done;
}

uint64_t LogQueue::droppedTotal() const {
    kit::ExclusiveLock hold(lock_);
    return droppedTotal_;
}

DWORD WINAPI LogQueue::writerMain(void* self) {
    static_cast<LogQueue*>(self)->writeLoop();
    return 0;
}

void LogQueue::writeLoop() {
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
        while (head_ == tail_ && droppedSinceNotice_ == 0 && !stopping_) {
            writerIdle_ = true;
            SleepConditionVariableSRW(&queued_, &lock_, INFINITE, 0);
        }
        writerIdle_ = false;
        if (head_ == tail_ && droppedSinceNotice_ == 0) break;  // stopping, and all written
        const uint64_t from = tail_;
        const uint64_t to = std::min<uint64_t>(head_, from + kMaxSinkPiece);
        // The drops are reported once what was queued before them is out.
        const uint64_t drops = to == head_ ? droppedSinceNotice_ : 0;
        droppedSinceNotice_ -= drops;
        ReleaseSRWLockExclusive(&lock_);

        writeSpan(from, to);
        if (drops > 0) sink_(droppedNotice(drops));

        AcquireSRWLockExclusive(&lock_);
        tail_ = to;
        WakeAllConditionVariable(&written_);
        if (!stopping_ && flushing_ == 0) SleepConditionVariableSRW(&queued_, &lock_, kGatherMs, 0);
    }
    ReleaseSRWLockExclusive(&lock_);
}

// The ring's text between the byte counts `from` and `to`, in at most two
// pieces where it wraps. No lock is held: producers never write into text
// that has not been handed over yet.
void LogQueue::writeSpan(uint64_t from, uint64_t to) {
    while (from < to) {
        size_t at = static_cast<size_t>(from % capacity_);
        size_t length = static_cast<size_t>(std::min<uint64_t>(to - from, capacity_ - at));
        sink_(std::string_view(ring_.get() + at, length));
        from += length;
    }
}
