/*
 * Tests two things: the device box text, which puts name, battery and connection state on separate
 * lines, and the channels order line, which joins each channel's device names into one byte
 * string.
 */
#include "devices/ChannelText.h"

#include <gtest/gtest.h>

TEST(DeviceBoxText, LongNamesBreakAfterTheirEleventhUnitShortOnesNever) {
    // The unit at index 11 is replaced by a line break, so the 7 is lost, and a 12-unit name
    // leaves an empty line.
    EXPECT_EQ(deviceBoxText(L"Recoil one 7X", 87, true), L"Recoil one \nX\nBattery : 87\nConnected");
    EXPECT_EQ(deviceBoxText(L"Twelve units", 5, false), L"Twelve unit\n\nBattery : 5\nPaired");
    // Shorter names keep "Battery : ..." whole, whatever lies at index 11.
    EXPECT_EQ(deviceBoxText(L"Butt", 90, true), L"Butt\nBattery : 90\nConnected");
    EXPECT_EQ(deviceBoxText(L"Eleven char", 255, false), L"Eleven char\nBattery : 255\nPaired");
    const std::wstring huge(300, L'x');
    std::wstring text = deviceBoxText(huge, 1, true);
    EXPECT_EQ(text.size(), 199u);
    EXPECT_EQ(text[11], L'\n');
}

TEST(ChannelsOrderLine, ChannelsBySeparatorsNamesBySpaces) {
    EXPECT_EQ(channelsOrderLine({{L"A b", L"C"}, {}, {L"D"}, {}, {}, {}}), "A_b C |  | D |  |  | ");
    EXPECT_EQ(channelsOrderLine({{}, {}, {}, {}, {}, {}}), " |  |  |  |  | ");
    EXPECT_EQ(channelsOrderLine({{L"only"}}), "only");
    bool lossy = true;
    // ü fits in one byte, so lossy stays false; Ω does not, and sets it.
    EXPECT_EQ(channelsOrderLine({{L"B\u00fchler"}, {}}, &lossy), "B\xFChler | ");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(channelsOrderLine({{L"\u03a9mega"}}, &lossy), "\xA9mega");
    EXPECT_TRUE(lossy);
}
