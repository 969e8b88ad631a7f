#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "PresetText.h"
#include "shared/SharedMemory.h"

namespace {

const std::wstring kPipe = L"\\\\.\\pipe\\Talonix_SoftwarePipe";

double nowMs() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Watches "VEXA_SI_DATA" from outside, as the hook library in the VR server
// does, holding it open so that it outlives the companion.
class KnucklesFix : public ::testing::Test {
protected:
    void startWithFix(int enabled, int freezeMs) {
        PresetText last{"last"};
        last.knucklesFixEnabled = enabled;
        last.freezeDuration = freezeMs;
        companion.writeProgramFile(L"Profils.txt", last.line());
        ASSERT_TRUE(companion.start());
        ASSERT_TRUE(data.open(kKnucklesFixSection, 0));
        ASSERT_TRUE(game.connect(kPipe, 5000));
        ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    }

    KnucklesFixSettings record() {
        KnucklesFixSettings r{};
        data.read(&r, sizeof r);
        return r;
    }

    // Times of the freeze's changes seen within `windowMs` while the kick
    // requests are sent at their times (ms from the start), polling
    // continuously.
    std::vector<std::pair<double, int>> freezeChanges(double windowMs, std::vector<double> kicksAtMs = {}) {
        std::vector<std::pair<double, int>> changes;
        int last = record().freeze;
        size_t sent = 0;
        double start = nowMs();
        for (double end = start + windowMs; nowMs() < end;) {
            if (sent < kicksAtMs.size() && nowMs() >= start + kicksAtMs[sent]) {
                EXPECT_TRUE(game.send("978x0|255"));
                ++sent;
            }
            int now = record().freeze;
            if (now != last) changes.emplace_back(nowMs(), now);
            last = now;
        }
        return changes;
    }

    CompanionProcess companion;
    SharedRecordSection data;
    NativeGameClient game;
};

}  // namespace

TEST_F(KnucklesFix, StartPublishesTheStartRecordThenThePagesValuesWithANoticeEach) {
    ASSERT_TRUE(companion.start());
    ASSERT_TRUE(data.open(kKnucklesFixSection, 0));
    // The start record, then what the "KNUCKLES FIX" page starts from: 5 G.
    KnucklesFixSettings expected{};
    expected.accelLimit = 20480;
    ASSERT_TRUE(companion.waitFor([&] { return record().accelLimit == 20480; }, 5000));
    KnucklesFixSettings r = record();
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);

    const kit::UniqueHandle queue(OpenFileMappingW(FILE_MAP_READ, FALSE, kMessageQueueSection));
    ASSERT_TRUE(queue);
    const kit::UniqueMappedView view(MapViewOfFile(queue.get(), FILE_MAP_READ, 0, 0, 4 + kQueueSlotBytes));
    ASSERT_TRUE(view);
    const auto* bytes = static_cast<const uint8_t*>(view.get());
    uint32_t writeIndex;
    std::memcpy(&writeIndex, bytes, 4);
    EXPECT_EQ(writeIndex, 2u);
    const uint8_t slotHead[] = {2, 0, 12, 0, 12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 4, slotHead, sizeof slotHead), 0);
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(KnucklesFix, AKickFreezesForTheBaseDurationPlusPowerOverTwoAndAHalf) {
    startWithFix(1, 40);
    ASSERT_TRUE(companion.waitFor([&] { return record().enabled == 1; }, 5000));
    EXPECT_EQ(record().accelLimit, 20480);
    std::vector<std::pair<double, int>> changes = freezeChanges(600, {0});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].second, 1);
    EXPECT_EQ(changes[1].second, 0);
    double held = changes[1].first - changes[0].first;  // 40 + 255 / 2.5 = 142 ms
    EXPECT_GT(held, 130.0);
    EXPECT_LT(held, 250.0);
}

TEST_F(KnucklesFix, ABurstHoldsTheFreezeUntilTheLastKicksTimerEnds) {
    startWithFix(1, 40);
    ASSERT_TRUE(companion.waitFor([&] { return record().enabled == 1; }, 5000));
    std::vector<std::pair<double, int>> changes = freezeChanges(700, {0, 10});
    ASSERT_EQ(changes.size(), 2u) << "the freeze must not drop between the two kicks";
    double held = changes[1].first - changes[0].first;  // about 10 + 142 ms
    EXPECT_GT(held, 140.0);
    EXPECT_LT(held, 300.0);
}

TEST_F(KnucklesFix, NoFreezeForPowerZeroOrWhileTheFixIsOff) {
    startWithFix(1, 40);
    ASSERT_TRUE(companion.waitFor([&] { return record().enabled == 1; }, 5000));
    ASSERT_TRUE(game.send("978x0|000"));
    EXPECT_TRUE(freezeChanges(300).empty());
    EXPECT_EQ(companion.close(), 0);
    game.disconnect();
    data.close();

    CompanionProcess off;
    PresetText last{"last"};
    last.freezeDuration = 40;
    off.writeProgramFile(L"Profils.txt", last.line());
    ASSERT_TRUE(off.start());
    ASSERT_TRUE(data.open(kKnucklesFixSection, 0));
    ASSERT_TRUE(game.connect(kPipe, 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    ASSERT_TRUE(game.send("978x0|255"));
    EXPECT_TRUE(freezeChanges(300).empty());
    EXPECT_EQ(record().enabled, 0);
    EXPECT_EQ(off.close(), 0);
}

TEST_F(KnucklesFix, ClosingDuringAFreezeLeavesTheSamplesFree) {
    startWithFix(1, 150);  // the longest freeze a preset can set: 252 ms a kick
    ASSERT_TRUE(companion.waitFor([&] { return record().enabled == 1; }, 5000));
    // Kicks every 50 ms hold the freeze up for as long as the way out takes.
    std::atomic<bool> kicking{true};
    std::thread kicker([&] {
        while (kicking && game.send("978x0|255")) Sleep(50);
    });
    const bool frozen = companion.waitFor([&] { return record().freeze == 1; }, 2000);
    EXPECT_TRUE(frozen);
    EXPECT_EQ(companion.close(), 0);
    kicking = false;
    kicker.join();
    EXPECT_EQ(record().freeze, 0);  // published by the way out, read after the process ended
}

namespace {
// Holds a named mutex on a thread of its own, as another program would,
// until it goes.
class NamedMutexHolder {
public:
    explicit NamedMutexHolder(const wchar_t* name) {
        thread = std::thread([this, name] {
            const kit::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name));
            held = mutex && WaitForSingleObject(mutex.get(), 5000) == WAIT_OBJECT_0;
            SetEvent(taken.get());
            WaitForSingleObject(release.get(), INFINITE);
            if (held) ReleaseMutex(mutex.get());
        });
        WaitForSingleObject(taken.get(), INFINITE);
    }
    ~NamedMutexHolder() {
        SetEvent(release.get());
        thread.join();
    }
    bool holds() const { return held; }

private:
    kit::UniqueHandle taken{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    kit::UniqueHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> held{false};
    std::thread thread;
};
}  // namespace

// A program that keeps "VEXA_SI_DATA_mutex" holds up neither the companion's
// start nor its exit; a publication it blocked is not counted as made, and
// goes out on a later pass once the mutex is free.
TEST_F(KnucklesFix, AHeldMutexDelaysPublicationsButNeverHangsStartOrExit) {
    auto holder = std::make_unique<NamedMutexHolder>(L"VEXA_SI_DATA_mutex");
    ASSERT_TRUE(holder->holds());
    PresetText last{"last"};
    last.knucklesFixEnabled = 1;
    last.acceleroMaxRaw = 10 * 409.6f;  // 1 G: 4096 counts
    companion.writeProgramFile(L"Profils.txt", last.line());
    ASSERT_TRUE(companion.start());
    EXPECT_TRUE(companion.waitForLog("VR driver : the settings could not be written to VEXA_SI_DATA; trying again\n"));
    EXPECT_TRUE(companion.waitForLog("Mutex VEXA_SI_DATA_mutex is held by another program (waited 100 ms)"));
    Sleep(300);
    EXPECT_EQ(companion.log().find("VR driver : the settings are written to VEXA_SI_DATA again"), std::string::npos);

    holder.reset();
    ASSERT_TRUE(data.open(kKnucklesFixSection, 0));
    EXPECT_TRUE(companion.waitFor([&] { return record().enabled == 1 && record().accelLimit == 4096; }, 3000));
    EXPECT_TRUE(companion.waitForLog("VR driver : the settings are written to VEXA_SI_DATA again\n"));

    // A kick's freeze to publish while the mutex is held again: the way out
    // still ends in time.
    holder = std::make_unique<NamedMutexHolder>(L"VEXA_SI_DATA_mutex");
    ASSERT_TRUE(holder->holds());
    ASSERT_TRUE(game.connect(kPipe, 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    ASSERT_TRUE(game.send("978x0|255"));
    Sleep(200);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(companion.close(), 0);
    EXPECT_LT(GetTickCount64() - start, 5000u);
}
