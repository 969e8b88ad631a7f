#include <gmock/gmock.h>

#include <cstring>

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

    HANDLE queue = OpenFileMappingW(FILE_MAP_READ, FALSE, kMessageQueueSection);
    ASSERT_NE(queue, nullptr);
    auto* bytes = static_cast<const uint8_t*>(MapViewOfFile(queue, FILE_MAP_READ, 0, 0, 4 + kQueueSlotBytes));
    ASSERT_NE(bytes, nullptr);
    uint32_t writeIndex;
    std::memcpy(&writeIndex, bytes, 4);
    EXPECT_EQ(writeIndex, 2u);
    const uint8_t slotHead[] = {2, 0, 12, 0, 12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes + 4, slotHead, sizeof slotHead), 0);
    UnmapViewOfFile(bytes);
    CloseHandle(queue);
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
    startWithFix(1, 5000);  // 5102 ms: far longer than the way out takes
    ASSERT_TRUE(companion.waitFor([&] { return record().enabled == 1; }, 5000));
    ASSERT_TRUE(game.send("978x0|255"));
    ASSERT_TRUE(companion.waitFor([&] { return record().freeze == 1; }, 2000));
    EXPECT_EQ(companion.close(), 0);
    EXPECT_EQ(record().freeze, 0);  // published by the way out, read after the process ended
}
