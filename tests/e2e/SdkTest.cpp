// The native-game SDK against the real companion: targets, a companion that
// starts late, restarts, stalls or is absent, games calling from several
// threads, and the SDK's example program. The simulated device library's
// call log is the witness of what reached the devices.
#include <gmock/gmock.h>
#include <windows.h>
// after windows.h, whose types it uses
#include <psapi.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include "CompanionProcess.h"
#include "ProgramRun.h"
#include "WindowDriver.h"
#include "talonix.h"

using talonix::Target;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

size_t countOutput(const CompanionProcess& companion, const std::string& output) {
    std::vector<std::string> all = companion.outputs();
    return static_cast<size_t>(std::count(all.begin(), all.end(), output));
}

// A game thread that fires a kick every `periodMs` until stopped, and keeps
// the longest time one call took.
class Trigger {
public:
    Trigger(talonix::Client& client, int power, DWORD periodMs) {
        thread = std::thread([this, &client, power, periodMs] {
            while (!stop) {
                LONGLONG before = counterNow();
                if (client.kick(power, Target::Rifles) != talonix::Error::Ok) ++refused;
                longest = std::max(longest.load(), counterMs(counterNow() - before));
                ++calls;
                Sleep(periodMs);
            }
        });
    }
    ~Trigger() { release(); }
    void release() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    std::atomic<double> longest{0};
    std::atomic<unsigned long> calls{0}, refused{0};

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The process's private committed memory (Wine fills PagefileUsage, which
// Windows keeps equal to PrivateUsage, and leaves PrivateUsage 0).
size_t privateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

}  // namespace

// With a named channel targeted, each target constant reaches the channels
// the protocol names for its target byte, in the companion's slot order.
TEST(SdkCompanion, EachTargetReachesItsChannels) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    WindowDriver ui(companion);
    ASSERT_TRUE(ui.commandAndWait(1452));  // advanced settings: the targeted-channel selector
    ui.pick(126, 1);                       // "Rifle Butt"
    talonix::Client game;
    ASSERT_TRUE(companion.waitFor([&] { return game.connected(); }, 5000));

    struct Case {
        Target target;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {Target::EveryChannel, {2, 3, 4, 5, 6, 7}},
        {Target::Rifles, {2, 3}},
        {Target::RifleButt, {2}},
        {Target::RifleBolt, {3}},
        {Target::Pistol1, {4}},
        {Target::Pistol2, {5}},
        {Target::Other, {6}},
        {Target::Vest, {7}},
    };
    int power = 10;
    for (const Case& c : cases) {
        ++power;
        std::vector<std::string> expected;
        for (int code : c.codes)
            expected.push_back("KickChannel(" + std::to_string(power) + ", " + std::to_string(code) + ")");
        for (int code : c.codes)
            expected.push_back("RumbleChannel(" + std::to_string(power) + ", 0.25, " + std::to_string(code) + ")");
        // Again when a busy machine kept the library from writing within its
        // 50 ms; each attempt's own fence (a kick of power 1, 2, ... on the
        // vest) ends its outputs.
        std::vector<std::string> got;
        for (int fence = 1; fence <= 5; ++fence) {
            const unsigned long dropped = game.stats().dropped_late;
            const size_t before = companion.outputs().size();
            ASSERT_EQ(game.kick(power, c.target), talonix::Error::Ok);
            ASSERT_EQ(game.rumble(power, 250, c.target), talonix::Error::Ok);
            ASSERT_EQ(game.kick(fence, Target::Vest), talonix::Error::Ok);
            ASSERT_EQ(game.flush(5000), talonix::Error::Ok);
            if (game.stats().dropped_late != dropped) {
                Sleep(500);  // what went out of this attempt lands before the next one starts
                continue;
            }
            const std::string fenceOutput = "KickChannel(" + std::to_string(fence) + ", 7)";
            ASSERT_TRUE(companion.waitFor([&] {
                std::vector<std::string> all = companion.outputs();
                return all.size() > before && all.back() == fenceOutput;
            })) << talonix::toString(c.target);
            std::vector<std::string> all = companion.outputs();
            for (auto it = all.begin() + static_cast<long>(before); it != all.end() - 1; ++it)
                if (it->find("(" + std::to_string(power) + ", ") != std::string::npos) got.push_back(*it);
            break;
        }
        EXPECT_THAT(got, ElementsAreArray(expected)) << talonix::toString(c.target);
    }
    EXPECT_EQ(game.stats().connections, 1u);
    EXPECT_EQ(companion.close(), 0);
}

// The game runs first and fires all along; the companion starts 2 s later.
// Its pipe is found within the second, and no call waited for it.
TEST(SdkCompanion, AGameStartedFirstReachesTheCompanionOnceItsPipeAppears) {
    ASSERT_FALSE(companionPipeServed()) << "another companion is running";
    talonix::Client game;
    Trigger trigger(game, 201, 20);
    Sleep(2000);
    EXPECT_GT(game.stats().dropped_late, 0u) << "requests with no companion are dropped and counted";

    std::atomic<LONGLONG> pipeAppeared{0};
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        while (watching && !companionPipeServed()) Sleep(1);
        pipeAppeared = counterNow();
    });
    CompanionProcess companion;
    bool started = companion.start();
    watching = false;
    watcher.join();
    ASSERT_TRUE(started);
    ASSERT_TRUE(companion.waitFor([&] { return !companion.kickStamps().empty(); }, 5000));
    const double msAfterPipe = counterMs(companion.kickStamps().front() - pipeAppeared.load());
    EXPECT_LT(msAfterPipe, 1000.0);
    trigger.release();
    EXPECT_LT(trigger.longest.load(), static_cast<double>(TALONIX_MAX_DELAY_MS)) << "a call waited";
    EXPECT_EQ(trigger.refused.load(), 0u);
    EXPECT_EQ(game.stats().connections, 1u);
    RecordProperty("first_kick_ms_after_pipe", static_cast<int>(msAfterPipe));
    EXPECT_EQ(companion.close(), 0);
}

// Closed the user's way, or ended abruptly: the game keeps firing and finds
// each new companion by itself.
TEST(SdkCompanion, TheLibraryReconnectsToARestartedCompanion) {
    talonix::Client game;
    Trigger trigger(game, 202, 20);
    for (int round = 0; round < 3; ++round) {
        CompanionProcess companion;
        ASSERT_TRUE(companion.start()) << "round " << round;
        ASSERT_TRUE(companion.waitFor([&] { return countOutput(companion, "KickChannel(202, 0)") >= 5; }))
            << "round " << round;
        if (round == 1) {
            TerminateProcess(companion.process(), 1);
            WaitForSingleObject(companion.process(), 5000);
        } else {
            EXPECT_EQ(companion.close(), 0);
        }
        EXPECT_TRUE(companion.waitFor([&] { return !game.connected(); }, 5000)) << "round " << round;
    }
    trigger.release();
    EXPECT_EQ(game.stats().connections, 3u);
    EXPECT_LT(trigger.longest.load(), static_cast<double>(TALONIX_MAX_DELAY_MS)) << "a call waited";
}

// A companion that has stopped reading its pipe, and none at all: 100,000
// calls each return at once, what cannot go out in time is dropped and
// counted, and the game's memory does not grow. Everything counted as sent
// to the stalled companion arrives once it reads again; nothing else does.
TEST(SdkCompanion, AStalledOrAbsentCompanionNeverHoldsUpTheGame) {
    for (bool stalled : {true, false}) {
        SCOPED_TRACE(stalled ? "stalled" : "absent");
        std::unique_ptr<CompanionProcess> companion;
        talonix::Client game;
        if (stalled) {
            companion = std::make_unique<CompanionProcess>();
            ASSERT_TRUE(companion->start());
            // The pipe appears as start-up ends: the game's first kick goes once it is connected
            // (a kick waiting longer than its 50 ms for the connection would be dropped).
            ASSERT_TRUE(companion->waitFor([&] { return game.connected(); }));
            ASSERT_EQ(game.kick(203, Target::Rifles), talonix::Error::Ok);
            ASSERT_TRUE(companion->waitFor([&] { return countOutput(*companion, "KickChannel(203, 0)") == 1; }))
                << companion->log();
            ASSERT_TRUE(companion->setSuspended(true));
        }
        for (int i = 0; i < 1000; ++i) game.kick(203, Target::Rifles);  // the queue fills once
        Sleep(200);
        const size_t memoryBefore = privateBytes();
        const size_t handlesBefore = openHandleCount(GetCurrentProcessId());
        unsigned long refused = 0;
        double longest = 0;
        for (int i = 0; i < 100000; ++i) {
            LONGLONG before = counterNow();
            talonix::Error result = game.kick(203, Target::Rifles);
            longest = std::max(longest, counterMs(counterNow() - before));
            if (result == talonix::Error::QueueFull) ++refused;
            if (i % 1000 == 0) Sleep(1);  // some time passes, as frames do
        }
        const size_t memoryAfter = privateBytes();
        EXPECT_LT(longest, static_cast<double>(TALONIX_MAX_DELAY_MS)) << "a call waited";
        EXPECT_GT(memoryBefore, 0u) << "the memory counters cannot be read";
        EXPECT_LE(memoryAfter, memoryBefore + 64 * 1024) << "before " << memoryBefore << ", after " << memoryAfter;
        EXPECT_LE(openHandleCount(GetCurrentProcessId()), handlesBefore + 2);

        EXPECT_EQ(game.flush(5000), talonix::Error::Ok);
        talonix::Stats stats = game.stats();
        EXPECT_EQ(stats.requests + stats.dropped_queue_full, stalled ? 101001u : 101000u);
        EXPECT_EQ(stats.sent + stats.dropped_late, stats.requests);
        EXPECT_GE(stats.dropped_queue_full, refused);
        EXPECT_GT(stats.dropped_late, 0u);
        if (!stalled) {
            EXPECT_EQ(stats.sent, 0u);
            continue;
        }
        EXPECT_EQ(stats.connected, 1);
        ASSERT_TRUE(companion->setSuspended(false));
        ASSERT_EQ(game.kick(204, Target::Rifles), talonix::Error::Ok);
        ASSERT_TRUE(companion->waitFor([&] { return countOutput(*companion, "KickChannel(204, 0)") == 1; }));
        EXPECT_EQ(countOutput(*companion, "KickChannel(203, 0)"), game.stats().sent - 1);
        EXPECT_EQ(companion->close(), 0);
    }
}

// Four game threads at once: each request lands exactly once, or is
// counted as dropped. Rumbles carry each request's identity: the thread in
// their power, the call's number in their duration.
TEST(SdkCompanion, FourThreadsEachRequestArrivesOnceOrIsCountedDropped) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    talonix::Client game;
    ASSERT_TRUE(companion.waitFor([&] { return game.connected(); }, 5000));
    constexpr int kThreads = 4, kCalls = 2000;
    std::vector<std::vector<char>> accepted(kThreads, std::vector<char>(kCalls + 1, 0));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int call = 1; call <= kCalls; ++call) {
                accepted[t][call] = game.rumble(100 + t, call, Target::EveryChannel) == talonix::Error::Ok;
                Sleep(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(game.flush(10000), talonix::Error::Ok);
    talonix::Stats stats = game.stats();
    size_t acceptedCount = 0;
    for (const auto& calls : accepted) acceptedCount += static_cast<size_t>(std::count(calls.begin(), calls.end(), 1));
    EXPECT_EQ(stats.requests, acceptedCount);
    EXPECT_EQ(stats.requests + stats.dropped_queue_full, static_cast<unsigned long>(kThreads * kCalls));
    EXPECT_EQ(stats.sent + stats.dropped_late, stats.requests);
    EXPECT_GT(stats.sent, 0u);

    auto rumbles = [&] {
        std::vector<std::string> out;
        for (const std::string& output : companion.outputs())
            if (output.rfind("RumbleChannel(", 0) == 0) out.push_back(output);
        return out;
    };
    EXPECT_TRUE(companion.waitFor([&] { return rumbles().size() >= stats.sent; }, 30000));
    Sleep(300);  // anything beyond what was sent would come now
    std::map<std::pair<int, int>, int> landed;
    for (const std::string& output : rumbles()) {
        int power = 0, code = -1;
        char seconds[32] = {};
        ASSERT_EQ(sscanf(output.c_str(), "RumbleChannel(%d, %31[^,], %d)", &power, seconds, &code), 3) << output;
        int ms = static_cast<int>(std::lround(strtod(seconds, nullptr) * 1000.0));
        ASSERT_TRUE(power >= 100 && power < 100 + kThreads && ms >= 1 && ms <= kCalls && code == 0) << output;
        EXPECT_TRUE(accepted[power - 100][ms]) << output << " was refused, yet arrived";
        EXPECT_EQ(++landed[std::make_pair(power, ms)], 1) << output << " arrived twice";
    }
    EXPECT_EQ(landed.size(), stats.sent);
    EXPECT_EQ(companion.close(), 0);
}

// The example game loop, 32- and 64-bit, against the companion: it prints
// the battery level, and every round it reports as sent reaches the devices.
TEST(SdkCompanion, TheExampleGameLoopFiresItsWeapon) {
    const std::wstring examples[] = {
        distPath(L"sdk/examples/talonix-weapon-loop.exe"),
        distPath(L"sdk/examples/talonix-weapon-loop-x64.exe"),  // from the x86_64 build
    };
    for (const std::wstring& example : examples) {
        CompanionProcess companion;
        ASSERT_TRUE(companion.start());
        EXPECT_EQ(runProgram(example, L"--help").exitCode, 0);
        ProgramRun run = runProgram(example, L"--seconds 2");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("battery level: 87\r\n"));
        unsigned long requests = 0, sent = 0;
        const size_t at = run.output.find("requests ");
        ASSERT_NE(at, std::string::npos) << run.output;
        ASSERT_EQ(sscanf(run.output.c_str() + at, "requests %lu, sent %lu", &requests, &sent), 2) << run.output;
        EXPECT_EQ(requests, 24u) << "four bursts of three rounds, a kick and a rumble each";
        EXPECT_GT(sent, 0u);
        EXPECT_TRUE(companion.waitFor([&] { return companion.outputs().size() >= sent; }));
        EXPECT_EQ(countOutput(companion, "KickChannel(220, 0)") + countOutput(companion, "RumbleChannel(90, 0.06, 0)"),
                  sent);
        EXPECT_EQ(companion.close(), 0);
    }
}
