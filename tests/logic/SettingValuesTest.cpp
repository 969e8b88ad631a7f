/*
 * Checks three conversions used by settings. FormatSettingValue turns a float into display text:
 * plain decimals with no exponent and no trailing zeros, about five significant digits, the
 * infinity sign for 0 and "-" for NaN or infinity. demoDevicePower maps a percentage to a byte,
 * and acceleroSliderPosition maps a raw acceleration to a slider step.
 */
#include "settings/SettingValues.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(FormatSettingValue, ShowsPlainDecimalsAndInfinityForZero) {
    const struct {
        float value;
        const wchar_t* text;
    } cases[] = {
        {0.0f, L"\u221E"},    {0.001f, L"0.001"},     {0.025f, L"0.025"},
        {0.1f, L"0.1"},       {0.25f, L"0.25"},       {1.0f, L"1"},
        {5.0f, L"5"},         {7.5f, L"7.5"},         {0.7f, L"0.7"},
        {0.999f, L"0.999"},   {40.0f, L"40"},         {150.0f, L"150"},
        {0.0001f, L"0.0001"}, {123456.0f, L"123460"}, {3.14159265f, L"3.1416"},
        {-2.5f, L"-2.5"},     {1e-7f, L"0.0000001"},  {99999.9f, L"100000"},
    };
    // About five significant digits are kept: 123456 shows as 123460, 3.14159265 as 3.1416, and
    // 99999.9 rounds up to 100000.
    for (const auto& c : cases) EXPECT_EQ(FormatSettingValue(c.value), c.text) << c.value;
    EXPECT_EQ(FormatSettingValue(NAN), L"-");
    EXPECT_EQ(FormatSettingValue(INFINITY), L"-");
    // Every rumble-duration position (seconds) and acceleration position (G).
    for (int p = 1; p <= 1000; ++p) {
        std::wstring text = FormatSettingValue(p / 1000.0f);
        EXPECT_EQ(text.find(L'e'), std::wstring::npos) << p;
        EXPECT_NE(text.back(), L'.') << p;
        // Parsing the text back must give the thousandth it came from, which proves that no digit
        // is lost to rounding.
        EXPECT_NEAR(std::stod(text), p / 1000.0, 1e-9) << p;
    }
}

// The result is p * 2.55 truncated and then taken modulo 256. For example, 90 gives 229.5 and so
// 229, while 1 gives 2.55 and so 2.
TEST(DemoDevicePower, TruncatesPercentTimes255Hundredths) {
    EXPECT_EQ(demoDevicePower(100), 254);  // 100 x 2.55 is just below 255 in double precision
    EXPECT_EQ(demoDevicePower(90), 229);
    EXPECT_EQ(demoDevicePower(80), 204);
    EXPECT_EQ(demoDevicePower(0), 0);
    EXPECT_EQ(demoDevicePower(1), 2);
    EXPECT_EQ(demoDevicePower(200), 253);  // 509 (just below 510) modulo 256
}

TEST(AcceleroSliderPosition, TakesTheNearestTenthOfG) {
    EXPECT_EQ(acceleroSliderPosition(409.6f * 50), 50);
    EXPECT_EQ(acceleroSliderPosition(409.6f * 7), 7);  // 2867.2: truncation would give 6
    EXPECT_EQ(acceleroSliderPosition(2867.0f), 7);
    EXPECT_EQ(acceleroSliderPosition(0.0f), 0);
    // A value far beyond the slider's range gives position 0, not a clamped maximum.
    EXPECT_EQ(acceleroSliderPosition(1e30f), 0);
}
