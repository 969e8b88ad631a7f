/*
 * Tests LogQueue, which takes lines pushed from any thread into a fixed-size ring of bytes and has
 * a writer pass them to a sink. Collector plays the sink. It records every byte handed to it and,
 * when asked, blocks the first write on an event until release() is called, so bytes stay in the
 * ring for as long as a test needs. The tests check four things: lines from several threads stay
 * whole and in order, a full ring refuses lines and then reports the count, data that wraps round
 * the ring is unchanged, and destruction writes out what is still queued.
 */
#include <gmock/gmock.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/LogQueue.h"
#include "shared/Win32Kit.h"

namespace {

// What the writer hands over, collected; optionally held up in the sink
// until released, as a console being scrolled holds up its writer.
class Collector {
public:
    // Both events are manual-reset. With holdFirstWrite false, release_ starts signalled and no
    // write ever waits. Once release() sets it, every later write passes too, and held_ stays set
    // after the first write.
    explicit Collector(bool holdFirstWrite = false)
        : held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release_(CreateEventW(nullptr, TRUE, holdFirstWrite ? FALSE : TRUE, nullptr)) {}
    LogQueue::Sink sink() {
        // held_ is set before the wait, so waitUntilWriting() can return while the writer is
        // parked here. text_ is appended under lock_ because text() reads it from the test thread.
        return [this](std::string_view bytes) {
            SetEvent(held_.get());
            WaitForSingleObject(release_.get(), INFINITE);
            std::lock_guard<std::mutex> hold(lock_);
            text_.append(bytes);
        };
    }
    // Gives up after 5 seconds and returns false if no write has begun.
    bool waitUntilWriting() { return WaitForSingleObject(held_.get(), 5000) == WAIT_OBJECT_0; }
    void release() { SetEvent(release_.get()); }
    std::string text() {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }

private:
    kit::UniqueHandle held_;
    kit::UniqueHandle release_;
    std::mutex lock_;
    std::string text_;
};

}  // namespace

TEST(LogQueue, LinesFromManyThreadsArriveWholeInTheirOrderWithTheirBytes) {
    Collector out;
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    {
        // A line is under 30 bytes, so all 8000 lines take under 240,000 bytes of the 1 MiB ring.
        // Nothing can be dropped even if the writer ran only at flush, which is why droppedTotal
        // must stay 0.
        LogQueue queue(1 << 20, out.sink());
        std::vector<std::thread> loggers;
        for (int t = 0; t < kThreads; ++t)
            loggers.emplace_back([&queue, t] {
                for (int i = 0; i < kLines; ++i)
                    queue.push("OpenVR : re\xE7ue " + std::to_string(t) + " " + std::to_string(i) + " dur\xE9\x65\n");
            });
        // All loggers are joined before flush, so the flush covers every push.
        for (std::thread& logger : loggers) logger.join();
        EXPECT_TRUE(queue.flush(5000));
        EXPECT_EQ(queue.droppedTotal(), 0u);
    }
    // The queue's scope has ended here, so the sink has received everything.
    std::istringstream lines(out.text());
    std::vector<int> next(kThreads, 0);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        char tail[16] = {};
        // A line that was split or merged with another fails to match all three fields. %15s
        // leaves room for the NUL in tail[16].
        ASSERT_EQ(sscanf(line.c_str(), "OpenVR : re\xE7ue %d %d %15s", &t, &i, tail), 3) << line;
        ASSERT_STREQ(tail, "dur\xE9\x65");
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // Lines from different threads may interleave, so order is checked per thread through
        // next[t].
        ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
        ++next[t];
        ++count;
    }
    // The total count catches lines that were lost or duplicated.
    EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogQueue, AFullQueueDropsNewLinesWithoutWaitingAndSaysHowMany) {
    Collector out(/*holdFirstWrite=*/true);
    LogQueue queue(32, out.sink());
    ASSERT_TRUE(queue.push("first\n"));
    ASSERT_TRUE(out.waitUntilWriting());
    // "first\n" stays in the ring while the sink is held: 26 bytes are free.
    EXPECT_TRUE(queue.push("line-001\n"));
    // After line-001 (9 bytes) 17 bytes are free, and this line leaves 8. line-003 needs 9, so it
    // is refused at once rather than waited for.
    EXPECT_TRUE(queue.push("line-002\n"));
    EXPECT_FALSE(queue.push("line-003\n"));
    EXPECT_TRUE(queue.push("ok\n"));  // a shorter line still fits
    // "ok\n" left 5 bytes free, so line-004 is refused. The next line is refused because it is
    // longer than the 32-byte ring itself, making three drops in all.
    EXPECT_FALSE(queue.push("line-004\n"));
    EXPECT_FALSE(queue.push("a line longer than the whole queue\n"));
    // The writer is still parked in the sink, so the 50 ms flush times out and returns false.
    EXPECT_FALSE(queue.flush(50)) << "the sink is still held";

    out.release();
    ASSERT_TRUE(queue.flush(5000));
    // The notice comes after the queued lines and counts the three refused pushes.
    EXPECT_EQ(out.text(), "first\nline-001\nline-002\nok\n" + LogQueue::droppedNotice(3));
    EXPECT_EQ(LogQueue::droppedNotice(3), "Log : 3 lines dropped: the log could not keep up\n");
    // droppedTotal is cumulative and keeps its value after the notice is written.
    EXPECT_EQ(queue.droppedTotal(), 3u);

    // Caught up: there is room again, and nothing more to report.
    EXPECT_TRUE(queue.push("line-005\n"));
    ASSERT_TRUE(queue.flush(5000));
    // No push failed since the notice, so no second notice follows line-005.
    EXPECT_THAT(out.text(), ::testing::EndsWith("could not keep up\nline-005\n"));
}

TEST(LogQueue, TextWrappingRoundTheRingComesOutUnchanged) {
    Collector out;
    std::string expected;
    {
        // Line i is 1 + i%7 copies of one letter plus a newline, 2 to 8 bytes. The 50 lines total
        // 247 bytes, many times the 10-byte ring.
        LogQueue queue(10, out.sink());
        for (int i = 0; i < 50; ++i) {
            std::string line = std::string(1 + i % 7, static_cast<char>('a' + i % 26)) + "\n";
            // Waiting for each line keeps the ring from filling, so each
            // one lands at a different offset and some wrap.
            ASSERT_TRUE(queue.push(line));
            ASSERT_TRUE(queue.flush(5000));
            expected += line;
        }
    }
    EXPECT_EQ(out.text(), expected);
}

TEST(LogQueue, GoingAwayWritesWhatIsQueued) {
    Collector out(/*holdFirstWrite=*/true);
    {
        LogQueue queue(1024, out.sink());
        queue.push("one\n");
        ASSERT_TRUE(out.waitUntilWriting());
        queue.push("two\n");
        queue.push("three\n");
        // Release comes just before the queue goes out of scope, so its destructor, not a flush,
        // must get "two" and "three" to the sink.
        out.release();
    }
    EXPECT_EQ(out.text(), "one\ntwo\nthree\n");
}
