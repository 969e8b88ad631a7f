#include "devices/PowerCap.h"

#include <gtest/gtest.h>

#include "devices/OutputChannel.h"

// What the device library receives for a requested power under a cap: the
// call's low 8 bits, never above the cap, and a cap out of 0..255 clamped.
TEST(PowerCapTest, SentPowerIsTheLowEightBitsAtMostTheCap) {
    struct Case {
        int power;
        int32_t cap;
        int sent;
    };
    const Case cases[] = {
        {200, 255, 200},  {255, 255, 255}, {0, 255, 0},  // no cap: unchanged
        {255, 180, 180},  {181, 180, 180}, {180, 180, 180},
        {179, 180, 179},  {255, 0, 0},     {1, 0, 0},     // a silenced channel
        {300, 255, 44},   {300, 40, 40},   {256, 10, 0},  // low 8 bits first, as the call carries them
        {-1, 100, 100},   {-256, 255, 0},                 // negative requests by their low bits too
        {255, 1000, 255}, {255, -5, 0},                   // caps beyond 0..255 are clamped
    };
    for (const Case& c : cases) EXPECT_EQ(cappedPower(c.power, c.cap), c.sent) << c.power << " under " << c.cap;
}

// Named channels by their own cap; "All" and codes of no channel by the
// lowest of the six, since one call reaches every device.
TEST(PowerCapTest, EachCodeIsBoundByItsChannelAndAllByTheLowestCap) {
    createOutputChannels(false, true);
    for (int32_t code : {0, 1, 2, 7, 8, -1}) EXPECT_EQ(channelPowerCap(code), 255) << code;

    outputChannel(1).setMaximumPower(120);  // "Rifle Bolt", code 3
    outputChannel(5).setMaximumPower(200);  // "Vest", code 7
    struct Case {
        int32_t code;
        int32_t cap;
    };
    const Case cases[] = {{2, 255}, {3, 120}, {4, 255}, {7, 200}, {0, 120}, {1, 120}, {99, 120}, {-3, 120}};
    for (const Case& c : cases) EXPECT_EQ(channelPowerCap(c.code), c.cap) << c.code;

    // The "All" slot's own record carries no cap of its own that counts.
    outputChannel(kAllChannelSlot).setMaximumPower(10);
    EXPECT_EQ(channelPowerCap(0), 120);

    outputChannel(2).setMaximumPower(999);
    outputChannel(3).setMaximumPower(-4);
    EXPECT_EQ(outputChannel(2).maximumPower, 255);
    EXPECT_EQ(outputChannel(3).maximumPower, 0);
    EXPECT_EQ(channelPowerCap(0), 0);

    createOutputChannels(false, true);  // a fresh table starts uncapped
    EXPECT_EQ(channelPowerCap(0), 255);
}
