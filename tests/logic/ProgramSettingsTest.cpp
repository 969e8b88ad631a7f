#include <gmock/gmock.h>

#include "settings/ProgramSettings.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A hand-edited "Settings.txt": what is read, what is kept for the next
// write, and what is reported.
TEST(ProgramSettingsTest, ReadsWhatItKnowsKeepsWhatItDoesNotAndReportsEveryBadLine) {
    struct Case {
        const char* text;
        bool minimiseToTray;
        std::vector<std::string> kept;
        size_t problems;
    };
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
        EXPECT_EQ(parsed.settings.minimiseToTray, c.minimiseToTray) << c.text;
        EXPECT_EQ(parsed.keptLines, c.kept) << c.text;
        EXPECT_EQ(parsed.problems.size(), c.problems) << c.text;
    }
    EXPECT_THAT(parseProgramSettings("a\nminimise_to_tray = 2\n").problems,
                ElementsAre(HasSubstr("line 1"), HasSubstr("line 2: minimise_to_tray is \"2\", not 0 or 1")));
}

TEST(ProgramSettingsTest, WritingKeepsTheUnknownLinesAndReadsBackTheSame) {
    ProgramSettingsText parsed = parseProgramSettings("# mine\nfuture_key = 7\nminimise_to_tray = nonsense\n");
    parsed.settings.minimiseToTray = true;
    const std::string text = formatProgramSettings(parsed.settings, parsed.keptLines);
    EXPECT_EQ(text, "minimise_to_tray = 1\r\n# mine\r\nfuture_key = 7\r\n");
    ProgramSettingsText again = parseProgramSettings(text);
    EXPECT_TRUE(again.settings.minimiseToTray);
    EXPECT_EQ(again.keptLines, parsed.keptLines);
    EXPECT_THAT(parseProgramSettings(formatProgramSettings({}, {})).problems, IsEmpty());
}
