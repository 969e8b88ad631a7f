/*
 * Tests the global output-channel table that createOutputChannels builds. It has seven slots, six
 * named channels with codes 2 to 7 and "All" with code 0, plus a targeted slot that index -1
 * returns. Channel setters keep each percent field and its 0..255 twin together. They also refresh
 * two table-wide flags, noChannelBackwardCompatible and noChannelNative, and the
 * backward-compatibility changes are reported to a listener. Each test starts from a rebuilt table
 * and an empty record of listener calls, because both are global and outlive a single test.
 */
#include "devices/OutputChannel.h"
#include "settings/StartValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Every value the backward-compatibility listener received, in call order.
std::vector<bool> listenerCalls;
void recordListener(bool on) { listenerCalls.push_back(on); }
// Lives at namespace scope because the table keeps only a pointer to it, which must stay valid
// while it is installed.
FunctionListener<bool> recorder(recordListener);

class ChannelTable : public ::testing::Test {
protected:
    // The record is cleared after the rebuild and the recorder is installed last, so only calls
    // made by the test body are recorded.
    void SetUp() override {
        createOutputChannels(false, true);
        listenerCalls.clear();
        backwardCompatibilityChanges().setListener(&recorder);
    }
    // Uninstalls the recorder so later tests and suites do not call into it.
    void TearDown() override { backwardCompatibilityChanges().setListener(nullptr); }
};

}  // namespace

TEST_F(ChannelTable, SlotsHoldTheirCodesAndConstructorValues) {
    // Slot order of channel codes: 2 to 7 in slots 0 to 5, then 0 for "All" in slot 6.
    const int32_t codes[kChannelCount] = {2, 3, 4, 5, 6, 7, 0};
    for (int slot = 0; slot < kChannelCount; ++slot) {
        OutputChannel& c = outputChannel(slot);
        EXPECT_EQ(c.channelCode, codes[slot]);
        EXPECT_FALSE(c.backwardCompatibility);
        EXPECT_TRUE(c.nativeEnabled);
        EXPECT_EQ(c.kickThreshold255, 51);
        EXPECT_EQ(c.rumbleThreshold255, 1);
        EXPECT_EQ(c.kickPower255, 204);
        EXPECT_EQ(c.minShotDelay, 20);
        EXPECT_EQ(c.nativeKickPowerCoef, 100);
    }
    // Right after a rebuild the targeted slot is slot 0.
    EXPECT_EQ(&outputChannel(-1), &outputChannel(0));
    EXPECT_TRUE(noChannelBackwardCompatible());
    EXPECT_FALSE(noChannelNative());
    EXPECT_STREQ(slotChannelName(6), L"All");
}

// Selecting by code moves the target to the slot holding that code, as 0 goes to slot 6 and 5 to
// slot 3. A code no slot holds leaves the previous target in place.
TEST_F(ChannelTable, SelectTargetedChannelByCode) {
    selectTargetedChannel(0);
    EXPECT_EQ(&outputChannel(-1), &outputChannel(6));
    selectTargetedChannel(1);  // no slot has code 1
    EXPECT_EQ(&outputChannel(-1), &outputChannel(6));
    selectTargetedChannel(5);
    EXPECT_EQ(&outputChannel(-1), &outputChannel(3));
    selectTargetedChannel(42);
    EXPECT_EQ(&outputChannel(-1), &outputChannel(3));
}

// Each setter stores the percent and a twin of percent times 255 over 100, truncated toward zero
// and never clamped. So 7 gives 17.85, stored as 17, 150 gives 382, and -10 gives -25. For 29,
// giving 73.95, single-precision float and integer arithmetic both give 73.
TEST_F(ChannelTable, PercentSettersKeepTheirTwinsInStep) {
    struct Case {
        int32_t percent, kick255, other255;
    };
    const Case cases[] = {
        {50, 127, 127},  {33, 84, 84}, {80, 204, 204}, {100, 255, 255},
        {0, 0, 0},       {1, 2, 2},    {7, 17, 17},  // 17.85 truncated both ways
        {29, 73, 73},                                // 73.95: single-precision float and integer agree
        {150, 382, 382},                             // out of range percents give out of range twins
        {-10, -25, -25},
    };
    OutputChannel& c = outputChannel(0);
    for (const Case& k : cases) {
        c.setKickThreshold(k.percent);
        c.setRumbleThreshold(k.percent);
        c.setBigRumbleThreshold(k.percent);
        c.setKickPower(k.percent);
        EXPECT_EQ(c.kickThreshold, k.percent);
        EXPECT_EQ(c.kickThreshold255, k.kick255) << k.percent;
        EXPECT_EQ(c.rumbleThreshold255, k.other255) << k.percent;
        EXPECT_EQ(c.bigRumbleThreshold255, k.other255) << k.percent;
        EXPECT_EQ(c.kickPower255, k.other255) << k.percent;
        EXPECT_EQ(c.kickPower, k.percent);
    }
}

// Each turn-on is reported. Turning a channel off reports nothing while another slot still has the
// flag. The last one off sets the flag and reports false.
TEST_F(ChannelTable, BackwardCompatibilityFlagFollowsTheChannels) {
    outputChannel(0).setBackwardCompatibility(true);
    outputChannel(2).setBackwardCompatibility(true);
    EXPECT_FALSE(noChannelBackwardCompatible());
    EXPECT_EQ(listenerCalls, (std::vector<bool>{true, true}));

    // Another channel still listens: flag and listener untouched.
    outputChannel(0).setBackwardCompatibility(false);
    EXPECT_FALSE(noChannelBackwardCompatible());
    EXPECT_EQ(listenerCalls.size(), 2u);

    // The last one off: flag set, listener told.
    outputChannel(2).setBackwardCompatibility(false);
    EXPECT_TRUE(noChannelBackwardCompatible());
    EXPECT_EQ(listenerCalls, (std::vector<bool>{true, true, false}));
}

// With "All" targeted, turning its flag off sets noChannelBackwardCompatible and reports false at
// once, even though slot 1 keeps its flag on.
TEST_F(ChannelTable, BackwardCompatibilityOffWhileAllIsTargetedSetsTheFlagAtOnce) {
    outputChannel(1).setBackwardCompatibility(true);
    outputChannel(6).setBackwardCompatibility(true);
    selectTargetedChannel(0);
    outputChannel(6).setBackwardCompatibility(false);
    EXPECT_TRUE(noChannelBackwardCompatible());  // although "Rifle Bolt" still has it
    EXPECT_TRUE(outputChannel(1).backwardCompatibility);
    EXPECT_EQ(listenerCalls.back(), false);
}

// With a named channel targeted, the scan includes slot 6, so the flag stays clear after slot 0
// turns off.
TEST_F(ChannelTable, BackwardCompatibilityScanCoversTheAllSlot) {
    outputChannel(6).setBackwardCompatibility(true);
    outputChannel(0).setBackwardCompatibility(true);
    outputChannel(0).setBackwardCompatibility(false);  // "All" still listens
    EXPECT_FALSE(noChannelBackwardCompatible());
    EXPECT_EQ(listenerCalls.size(), 2u);
}

// The native scan looks at slots 0 to 5 only, so disabling those six sets the flag while slot 6 is
// still enabled.
TEST_F(ChannelTable, NativeFlagScansOnlyTheNamedChannels) {
    for (int slot = 0; slot < 6; ++slot) outputChannel(slot).setNativeEnabled(false);
    EXPECT_TRUE(noChannelNative());  // although "All" still takes native requests
    EXPECT_TRUE(outputChannel(6).nativeEnabled);

    outputChannel(4).setNativeEnabled(true);
    EXPECT_FALSE(noChannelNative());
    outputChannel(0).setNativeEnabled(false);  // "Other" still takes them
    EXPECT_FALSE(noChannelNative());
}

// Targeting a named channel does not bring slot 6 into the native scan.
TEST_F(ChannelTable, OnlyAllNativeWithANamedChannelTargetedMeansNoChannelNative) {
    selectTargetedChannel(4);
    for (int slot = 0; slot < 6; ++slot) outputChannel(slot).setNativeEnabled(false);
    EXPECT_TRUE(noChannelNative());
}

// With "All" targeted, its own native switch sets and clears the flag in both directions.
TEST_F(ChannelTable, NativeOffWhileAllIsTargetedSetsTheFlagAtOnce) {
    selectTargetedChannel(0);
    outputChannel(6).setNativeEnabled(false);
    EXPECT_TRUE(noChannelNative());
    outputChannel(6).setNativeEnabled(true);
    EXPECT_FALSE(noChannelNative());
}

// lastOutputTime is atomic, hence load(). A stamp never moves it backwards, and it is nonzero
// afterwards.
TEST_F(ChannelTable, StampOutputTimeMovesForward) {
    OutputChannel& c = outputChannel(3);
    uint64_t before = c.lastOutputTime;
    c.stampOutputTime();
    EXPECT_GE(c.lastOutputTime.load(), before);
    EXPECT_GT(c.lastOutputTime.load(), 0u);
}

// The start values overwrite every checked field in all seven slots, including a native switch
// turned off just before, and both table-wide flags come out recomputed.
TEST_F(ChannelTable, StartValuesReachAllSevenChannelsWithMatchingTwins) {
    outputChannel(3).setNativeEnabled(false);
    applyStartValuesToAllChannels();
    for (int slot = 0; slot < kChannelCount; ++slot) {
        const OutputChannel& c = outputChannel(slot);
        SCOPED_TRACE(slot);
        EXPECT_EQ(c.kickThreshold, 50);
        EXPECT_EQ(c.kickThreshold255, 127);
        EXPECT_EQ(c.bigRumbleThreshold255, 127);
        EXPECT_EQ(c.rumbleThreshold255, 127);
        EXPECT_EQ(c.kickPower, 50);
        EXPECT_EQ(c.kickPower255, 127);
        EXPECT_EQ(c.minRumbleDuration, 1);
        EXPECT_EQ(c.minShotDelay, 10);
        EXPECT_TRUE(c.nativeEnabled);
        EXPECT_TRUE(c.listenLeft && c.listenRight && c.leftAsKick && c.leftAsRumble && c.rightAsKick &&
                    c.rightAsRumble);
        EXPECT_FALSE(c.backwardCompatibility);
    }
    EXPECT_FALSE(noChannelNative());
    EXPECT_TRUE(noChannelBackwardCompatible());
}
