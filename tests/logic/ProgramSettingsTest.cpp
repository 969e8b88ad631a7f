/*
 * Checks how parseProgramSettings reads a hand-edited settings text and how formatProgramSettings
 * writes it back. The parser fills a ProgramSettings value (minimiseToTray and six per-channel
 * power caps), keeps the lines it does not own in keptLines and adds one problem text per bad
 * line. The formatter writes the known settings first and then the kept lines, each ending in
 * CRLF. The tests then parse that output again to show that nothing is lost.
 */
#include <gmock/gmock.h>

#include "settings/ProgramSettings.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A hand-edited "Settings.txt": what is read, what is kept for the next
// write, and what is reported.
TEST(ProgramSettingsTest, ReadsWhatItKnowsKeepsWhatItDoesNotAndReportsEveryBadLine) {
    // One row per input text, with the expected flag, the kept lines in their order, and how many
    // reports are made.
    struct Case {
        const char* text;
        bool minimiseToTray;
        std::vector<std::string> kept;
        // Only the number of reports is compared here; their wording is checked after the loop.
        size_t problems;
    };
    // A kept line can also be reported, so the kept count and the report count are independent. A
    // bad value such as "maybe" is reported and dropped, because the formatter rewrites that key
    // anyway. Blank lines are neither kept nor reported.
    const Case cases[] = {
        {"", false, {}, 0},
        {"minimise_to_tray = 1\r\n", true, {}, 0},
        {"  minimise_to_tray=on  \n", true, {}, 0},
        {"minimise_to_tray = 0\nminimise_to_tray = yes", true, {}, 0},  // the last one holds
        {"# mine\r\nminimise_to_tray = 1\r\n\r\nfuture_key = 7\r\n", true, {"# mine", "future_key = 7"}, 1},
        {"minimise_to_tray = maybe\n", false, {}, 1},
        {"minimise_to_tray\n", false, {"minimise_to_tray"}, 1},  // no "=": not that setting
    };
    for (const Case& c : cases) {
        ProgramSettingsText parsed = parseProgramSettings(c.text);
        // Streaming c.text into the expectation prints the failing input.
        EXPECT_EQ(parsed.settings.minimiseToTray, c.minimiseToTray) << c.text;
        EXPECT_EQ(parsed.keptLines, c.kept) << c.text;
        EXPECT_EQ(parsed.problems.size(), c.problems) << c.text;
    }
    EXPECT_THAT(parseProgramSettings("a\nminimise_to_tray = 2\n").problems,
                ElementsAre(HasSubstr("line 1"), HasSubstr("line 2: minimise_to_tray is \"2\", not 0 or 1")));
}

TEST(ProgramSettingsTest, WritingKeepsTheUnknownLinesAndReadsBackTheSame) {
    // The "nonsense" value is reported and not kept, so only the comment and the unknown key reach
    // keptLines.
    ProgramSettingsText parsed = parseProgramSettings("# mine\nfuture_key = 7\nminimise_to_tray = nonsense\n");
    parsed.settings.minimiseToTray = true;
    const std::string text = formatProgramSettings(parsed.settings, parsed.keptLines);
    // The known setting comes first and is written as 1 or 0. The kept lines follow unchanged, in
    // order.
    EXPECT_EQ(text, "minimise_to_tray = 1\r\n# mine\r\nfuture_key = 7\r\n");
    ProgramSettingsText again = parseProgramSettings(text);
    EXPECT_TRUE(again.settings.minimiseToTray);
    EXPECT_EQ(again.keptLines, parsed.keptLines);
    // Default settings with nothing kept must format into text that reads back with no reports.
    EXPECT_THAT(parseProgramSettings(formatProgramSettings({}, {})).problems, IsEmpty());
}

// Each channel's "Maximum power": read, clamped with a report when beyond
// 0..255, refused (no cap) when not a number; written only where it limits.
TEST(ProgramSettingsTest, MaximumPowerPerChannelIsClampedOrRefusedAndWrittenWhereItLimits) {
    // caps lists the six channels in the order these rows show: rifle butt, rifle bolt, pistol 1,
    // pistol 2, other, vest. Here 255 means no cap, as kNoPowerCaps does.
    struct Case {
        const char* text;
        PowerCaps caps;
        const char* problem;  // the one report, or null
    };
    // Out-of-range numbers are clamped to the nearer end: 300 gives 255 and -7 gives 0. A number
    // too large for any integer is still clamped, not refused. A fraction or an empty value is
    // refused and the channel goes back to 255, even over an earlier valid line. A name that is
    // not one of the six channels is reported.
    const Case cases[] = {
        {"", kNoPowerCaps, nullptr},
        {"maximum_power_rifle_butt = 180\n", {180, 255, 255, 255, 255, 255}, nullptr},
        {"maximum_power_vest=0\r\nmaximum_power_pistol_1 = 12\r\n", {255, 255, 12, 255, 255, 0}, nullptr},
        {"maximum_power_other = 300\n", kNoPowerCaps, "maximum_power_other is 300, beyond 0..255: 255 holds"},
        {"maximum_power_rifle_bolt = -7\n",
         {255, 0, 255, 255, 255, 255},
         "maximum_power_rifle_bolt is -7, beyond 0..255: 0 holds"},
        {"maximum_power_pistol_2 = 99999999999999999999\n", kNoPowerCaps,
         "is 99999999999999999999, beyond 0..255: 255 holds"},
        {"maximum_power_pistol_2 = 50\nmaximum_power_pistol_2 = half\n", kNoPowerCaps,
         "line 2: maximum_power_pistol_2 is \"half\", not a number 0..255: the channel keeps no cap"},
        {"maximum_power_vest = 12.5\n", kNoPowerCaps, "not a number"},
        {"maximum_power_vest =\n", kNoPowerCaps, "not a number"},
        {"maximum_power_all = 10\n", kNoPowerCaps, "is no setting of this version"},
    };
    for (const Case& c : cases) {
        const ProgramSettingsText parsed = parseProgramSettings(c.text);
        EXPECT_EQ(parsed.settings.maximumPower, c.caps) << c.text;
        // A report is expected to be the only one for its input.
        if (c.problem)
            EXPECT_THAT(parsed.problems, ElementsAre(HasSubstr(c.problem))) << c.text;
        else
            EXPECT_THAT(parsed.problems, IsEmpty()) << c.text;
    }

    ProgramSettings settings;
    settings.maximumPower = {255, 120, 255, 255, 0, 255};
    const std::string text = formatProgramSettings(settings, {"# mine"});
    // Only channels below 255 are written, after minimise_to_tray and in channel order. A cap of 0
    // is written because it limits the channel fully.
    EXPECT_EQ(text, "minimise_to_tray = 0\r\nmaximum_power_rifle_bolt = 120\r\nmaximum_power_other = 0\r\n# mine\r\n");
    EXPECT_EQ(parseProgramSettings(text).settings.maximumPower, settings.maximumPower);
}
