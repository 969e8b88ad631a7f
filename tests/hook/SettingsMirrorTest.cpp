// The library's settings thread against the real named sections: its
// initial record goes into "VEXA_SI_DATA" once, and from then on the
// companion's record reaches the filter and "VEXA_SI_DATA_W" every 10 ms.

#include "HookState.h"
#include "shared/CompanionPresence.h"

#include <gtest/gtest.h>
#include <process.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace {

KnucklesFixSettings readRecord(SharedRecordSection& section) {
    KnucklesFixSettings record{};
    section.read(&record, sizeof record);
    return record;
}

bool within(int ms, const std::function<bool()>& holds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(1);
    }
    return true;
}

}  // namespace

TEST(SettingsMirror, InitialRecordOnceThenTheCompanionsRecordEveryTenMilliseconds) {
    // The companion was first: its record is in the section already.
    SharedRecordSection data, applied;
    ASSERT_TRUE(data.open(kKnucklesFixSection, kRecordSectionBytes));
    KnucklesFixSettings companion{};
    companion.enabled = 1;
    companion.accelLimit = 20000;
    ASSERT_TRUE(data.write(&companion, sizeof companion));

    // This test plays the companion, whose freezes count only while it runs.
    HANDLE companionRuns = CreateMutexW(nullptr, FALSE, kCompanionInstanceMutex);
    ASSERT_NE(companionRuns, nullptr);

    HookState state;
    EXPECT_EQ(state.filterSettings().accelLimit, 2000);
    const uintptr_t thread = _beginthreadex(nullptr, 0, settingsThread, &state, 0, nullptr);
    ASSERT_NE(thread, 0u);

    // The library's start overrides it with its own initial record, which
    // is then mirrored into the applied section.
    ASSERT_TRUE(applied.open(kKnucklesFixAppliedSection, kRecordSectionBytes));
    const KnucklesFixSettings initial = initialKnucklesFixSettings();
    ASSERT_TRUE(within(1000, [&] { return readRecord(applied).axisMax[0] == 32767; }));
    KnucklesFixSettings seen = readRecord(data);
    EXPECT_EQ(std::memcmp(&seen, &initial, sizeof seen), 0);
    EXPECT_EQ(state.filterSettings().enabled, 0);

    // A change of the companion's record reaches the filter and the applied
    // copy within a mirror period or two.
    companion.freeze = 1;
    companion.accelLimit = 8192;
    ASSERT_TRUE(data.write(&companion, sizeof companion));
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(within(1000, [&] { return state.filterSettings().freeze == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - written,
              std::chrono::milliseconds(100));  // ten periods: slack for a loaded machine
    const imu::Settings filter = state.filterSettings();
    EXPECT_EQ(filter.enabled, 1);
    EXPECT_EQ(filter.accelLimit, 8192);
    ASSERT_TRUE(within(100, [&] { return readRecord(applied).accelLimit == 8192; }));
    seen = readRecord(applied);
    EXPECT_EQ(std::memcmp(&seen, &companion, sizeof seen), 0);

    // The companion ends without thawing: its freeze is no longer applied
    // nor mirrored, though its record stays in the section.
    CloseHandle(companionRuns);
    ASSERT_TRUE(within(1000, [&] { return state.filterSettings().freeze == 0; }));
    ASSERT_TRUE(within(100, [&] { return readRecord(applied).freeze == 0; }));
    EXPECT_EQ(readRecord(applied).accelLimit, 8192);
    EXPECT_EQ(readRecord(data).freeze, 1);

    // The stop flag ends the thread.
    state.stop.store(1);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(thread), 1000), WAIT_OBJECT_0);
    CloseHandle(reinterpret_cast<HANDLE>(thread));
}
