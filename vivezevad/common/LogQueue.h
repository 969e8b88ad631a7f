// A bounded queue of log text and the one thread that writes it out.
//
// Threads that log (device outputs, pipe clients, the VR poll loop) only copy
// their line into a ring of bytes and go on: a slow console or disk never
// holds them up. The writer thread takes everything queued in one piece and
// hands it to the sink, so lines keep the order in which they were queued and
// are never interleaved. When the ring is full, a new line is dropped whole
// and counted; the writer reports the count after the text it was writing.
// The writer writes at most once every few milliseconds, each time all that
// has gathered, since a console costs about as much per write as per line.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "shared/Win32Kit.h"

class LogQueue {
public:
    // Called on the writer thread with consecutive bytes of the queue.
    using Sink = std::function<void(std::string_view bytes)>;

    LogQueue(size_t capacityBytes, Sink sink);
    // Writes what is queued, then ends the writer thread.
    ~LogQueue();
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Queues one line (or any whole piece of text). Never waits for the
    // writer; false when the text does not fit and was dropped.
    bool push(std::string_view text);
    // Waits until everything queued before the call has reached the sink, or
    // until `timeoutMs` has passed; true when it all got there.
    bool flush(DWORD timeoutMs);
    // Lines dropped since the queue was made.
    uint64_t droppedTotal() const;

    // The notice the writer gives for lines it had to drop.
    static std::string droppedNotice(uint64_t count);

private:
    static DWORD WINAPI writerMain(void* self);
    void writeLoop();
    void writeSpan(uint64_t from, uint64_t to);

    const size_t capacity_;
    std::unique_ptr<char[]> ring_;
    Sink sink_;

    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE queued_ = CONDITION_VARIABLE_INIT;   // the writer waits for text
    CONDITION_VARIABLE written_ = CONDITION_VARIABLE_INIT;  // flushes wait for the writer
    // Byte counts since the start: queued, and handed to the sink. The text
    // between them stays in the ring until the sink has returned.
    uint64_t head_ = 0;
    uint64_t tail_ = 0;
    uint64_t droppedSinceNotice_ = 0;
    uint64_t droppedTotal_ = 0;
    int flushing_ = 0;  // flushes waiting
    bool writerIdle_ = false;
    bool stopping_ = false;
    kit::UniqueHandle thread_;
};
