/*
 * Tests update's version text in both directions. versionFromText skips leading whitespace, reads
 * the number at the start as a float and ignores whatever follows. It gives 0 when no number
 * starts the text, or when the number is infinite, NaN or beyond float range. versionText writes
 * at most six significant digits and drops trailing zeros.
 */
#include <gtest/gtest.h>

#include "update/VersionText.h"

TEST(VersionText, TheNumberAtTheStartAsAFloat) {
    struct Case {
        const char* text;
        float version;
    };
    const Case cases[] = {
        {"1.4\n", 1.4f}, {"1.3", 1.3f}, {"  \t\n2", 2.0f}, {"1.25 beta", 1.25f}, {"1.3abc", 1.3f},
        {"10", 10.0f},   {"", 0.0f},    {"\n", 0.0f},      {"version 2", 0.0f},  {"<html>404</html>", 0.0f},
        {"inf", 0.0f},   {"nan", 0.0f}, {"1e39", 0.0f},  // too large for a float
    };
    for (const Case& c : cases) EXPECT_EQ(update::versionFromText(c.text), c.version) << '"' << c.text << '"';
}

TEST(VersionText, WrittenWithSixSignificantDigits) {
    EXPECT_EQ(update::versionText(1.3f), "1.3");
    EXPECT_EQ(update::versionText(2.0f), "2");
    EXPECT_EQ(update::versionText(10.25f), "10.25");
    EXPECT_EQ(update::versionText(1.2345678f), "1.23457");
    // What is written reads back as the same version.
    EXPECT_EQ(update::versionFromText(update::versionText(1.3f)), 1.3f);
}
