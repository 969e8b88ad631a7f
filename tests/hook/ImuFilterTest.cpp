/*
 * Calls filterReport directly on 64-byte reports built byte by byte, with a HandleState standing
 * for one open handle. A sample flagged by bit 7 is clamped to the limit or, when freezing,
 * replaced by that handle's last clamped values. Unflagged samples, other report kinds, a disabled
 * fix and samples not wholly read stay untouched. The last test checks isReceiverPath's
 * case-sensitive prefix match.
 */
#include "ImuFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace imu;

namespace {

using Report = std::array<uint8_t, 64>;

// The flag byte also gets 0x11 so the tests can see those bits survive; axes are written low byte
// first.
void putSample(Report& r, size_t offset, bool flagged, int16_t x, int16_t y, int16_t z) {
    r[offset + kSampleFlagOffset] = flagged ? 0x80 | 0x11 : 0x11;  // other bits are not ours
    int16_t values[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis) {
        auto bits = static_cast<uint16_t>(values[axis]);
        r[offset + kSampleAccelOffset + 2 * axis] = static_cast<uint8_t>(bits & 0xFF);
        r[offset + kSampleAccelOffset + 2 * axis + 1] = static_cast<uint8_t>(bits >> 8);
    }
}

// Rebuilds each axis from its low and high byte, the inverse of putSample.
std::array<int16_t, 3> accel(const Report& r, size_t offset) {
    std::array<int16_t, 3> out{};
    for (int axis = 0; axis < 3; ++axis)
        out[axis] = static_cast<int16_t>(r[offset + kSampleAccelOffset + 2 * axis] |
                                         (r[offset + kSampleAccelOffset + 2 * axis + 1] << 8));
    return out;
}

Report oneSample(bool flagged, int16_t x, int16_t y, int16_t z) {
    Report r{};
    r[0] = kOneSampleReport;
    putSample(r, kFirstSampleOffset, flagged, x, y, z);
    return r;
}

// The fields are, in order, fix enabled, limit and freeze; kOff has freeze set to show that a
// disabled fix wins over it.
const Settings kClamp{1, 2000, 0};
const Settings kFreeze{1, 2000, 1};
const Settings kOff{0, 2000, 1};

}  // namespace

TEST(ImuFilter, ClampsFlaggedSamplesAndRemembersWhatWentThrough) {
    HandleState state;
    Report r = oneSample(true, 2500, -2500, 100);
    filterReport(r.data(), r.size(), kClamp, state);
    // x and y are beyond ±2000 and are clamped, while z at 100 is within the limit and kept.
    EXPECT_EQ(accel(r, 1), (std::array<int16_t, 3>{2000, -2000, 100}));
    EXPECT_EQ(std::vector<int16_t>(state.last, state.last + 3), (std::vector<int16_t>{2000, -2000, 100}));
    EXPECT_EQ(r[1 + kSampleFlagOffset], 0x91) << "only the accelerometer is written";
}

TEST(ImuFilter, LeavesAloneWhatItMustNotTouch) {
    struct Case {
        const char* what;
        Report report;
        Settings settings;
    };
    Report other = oneSample(true, 2500, -2500, 100);
    // The same flagged sample under another kind byte.
    other[0] = 0x01;
    const Case cases[] = {
        {"bit 7 clear", oneSample(false, 2500, -2500, 100), kClamp},
        {"fix off, even while frozen", oneSample(true, 2500, -2500, 100), kOff},
        {"another report kind", other, kFreeze},
    };
    for (const Case& c : cases) {
        HandleState state;
        // A sentinel of 7 shows whether the state was written.
        state.last[0] = 7;
        Report r = c.report;
        filterReport(r.data(), r.size(), c.settings, state);
        EXPECT_EQ(r, c.report) << c.what;
        EXPECT_EQ(state.last[0], 7) << c.what;
    }
}

TEST(ImuFilter, FreezeRepeatsTheLastValuesInBothSamplesOfATwoSampleReport) {
    HandleState state;
    Report first = oneSample(true, 10, 20, 30);
    // Clamped through unchanged, this report records 10, 20 and 30 as the handle's last values.
    filterReport(first.data(), first.size(), kClamp, state);

    Report r{};
    r[0] = kTwoSampleReport;
    putSample(r, kFirstSampleOffset, true, 3000, 3000, 3000);
    putSample(r, kSecondSampleOffset, true, -3000, 1, 2);
    filterReport(r.data(), r.size(), kFreeze, state);
    EXPECT_EQ(accel(r, kFirstSampleOffset), (std::array<int16_t, 3>{10, 20, 30}));
    EXPECT_EQ(accel(r, kSecondSampleOffset), (std::array<int16_t, 3>{10, 20, 30}));
    EXPECT_EQ(state.last[0], 10) << "a freeze does not change the last values";
}

TEST(ImuFilter, AHandleOpenedDuringAFreezeReportsZeros) {
    // A new HandleState holds only its initial zeros, so a freeze writes zeros.
    HandleState fresh;
    Report r = oneSample(true, 1500, -700, 9);
    filterReport(r.data(), r.size(), kFreeze, fresh);
    EXPECT_EQ(accel(r, 1), (std::array<int16_t, 3>{0, 0, 0}));
}

TEST(ImuFilter, EachHandleKeepsItsOwnLastValues) {
    HandleState a, b;
    Report ra = oneSample(true, 1, 2, 3), rb = oneSample(true, 4, 5, 6);
    filterReport(ra.data(), ra.size(), kClamp, a);
    filterReport(rb.data(), rb.size(), kClamp, b);
    // Both frozen reports start from the same values, and each comes back as its own handle's
    // earlier sample.
    Report fa = oneSample(true, 999, 999, 999), fb = fa;
    filterReport(fa.data(), fa.size(), kFreeze, a);
    filterReport(fb.data(), fb.size(), kFreeze, b);
    EXPECT_EQ(accel(fa, 1), (std::array<int16_t, 3>{1, 2, 3}));
    EXPECT_EQ(accel(fb, 1), (std::array<int16_t, 3>{4, 5, 6}));
}

// Only samples lying entirely within the bytes read are written: "#" needs
// 12 bytes, the second sample of "$" needs 41.
TEST(ImuFilter, WritesOnlyWhatWasRead) {
    // 0, 1 and 11 bytes all end before the 12 bytes a '#' sample needs.
    for (size_t available : {size_t{0}, size_t{1}, size_t{11}}) {
        HandleState state;
        Report r = oneSample(true, 2500, 2500, 2500), before = r;
        filterReport(r.data(), available, kClamp, state);
        EXPECT_EQ(r, before) << available;
    }
    HandleState state;
    Report r{};
    r[0] = kTwoSampleReport;
    putSample(r, kFirstSampleOffset, true, 2500, 0, 0);
    putSample(r, kSecondSampleOffset, true, 2500, 0, 0);
    // 40 bytes hold the first sample whole but stop one byte short of the second.
    filterReport(r.data(), 40, kClamp, state);
    EXPECT_EQ(accel(r, kFirstSampleOffset)[0], 2000);
    EXPECT_EQ(accel(r, kSecondSampleOffset)[0], 2500) << "the second sample was not read whole";
    // Refiltering the first sample, already 2000, leaves it at 2000.
    filterReport(r.data(), 41, kClamp, state);
    EXPECT_EQ(accel(r, kSecondSampleOffset)[0], 2000);
}

TEST(ImuFilter, RecognisesTheReceiverByACaseSensitivePrefix) {
    EXPECT_TRUE(isReceiverPath("\\\\?\\hid#vid_28de&pid_2102&mi_00#7&1234&0&0000#{4d1e55b2}"));
    EXPECT_TRUE(isReceiverPath("\\\\?\\hid#vid_28de&pid_2102&mi_00"));
    // Upper-case letters fail because the match is case-sensitive.
    EXPECT_FALSE(isReceiverPath("\\\\?\\HID#VID_28DE&PID_2102&MI_00#7&1234"));
    // One character short of the prefix fails, while the bare full prefix above passes.
    EXPECT_FALSE(isReceiverPath("\\\\?\\hid#vid_28de&pid_2102&mi_0"));
    EXPECT_FALSE(isReceiverPath("C:\\log\\dump0.bin"));
    EXPECT_FALSE(isReceiverPath(nullptr));
}
