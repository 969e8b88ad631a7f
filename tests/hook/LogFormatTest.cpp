/*
 * Exercises the logger's pure formatters, which write columns, rows and heads into fixed buffers
 * without touching a file. The helpers below turn each column buffer into a std::string so results
 * compare directly. Rows are assembled from those columns and end with a single newline.
 */
#include "LogFormat.h"

#include "HookLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace hooklog;

namespace {

std::string level(int value, uint32_t flags) {
    LevelColumn out;
    levelColumn(out, value, flags);
    return out;
}

std::string message(int value, uint32_t flags, const std::string& text) {
    MessageColumn out;
    messageColumn(out, value, flags, text.c_str());
    return out;
}

std::string elapsed(uint64_t nanoseconds) {
    ElapsedColumn out;
    elapsedColumn(out, nanoseconds);
    return out;
}

TEST(LogFormatTest, LevelColumnFollowsPrefixFlag) {
    // The level column appears only with LOG_LEVEL_PREFIX, which 0x66 includes.
    EXPECT_EQ(level(1, LOG_LEVEL_PREFIX), "[1] ");
    EXPECT_EQ(level(6, 0x66), "[6] ");
    EXPECT_EQ(level(1, 0xFF & ~LOG_LEVEL_PREFIX), "");
}

TEST(LogFormatTest, MessageColumnIndentsAndPads) {
    // With LOG_INDENT (present in 0x66 but not in LOG_FILE alone) the indent is one space per
    // level, and then the message is padded to 15 characters. Text already 15 or longer, such as
    // "deep" behind 20 spaces, gets no padding, and level 0 gets no indent.
    struct Case {
        int level;
        uint32_t flags;
        std::string text;
        std::string column;
    } cases[] = {
        {2, LOG_INDENT, "open", "  open         "},
        {2, 0x66, "open", "  open         "},
        {2, LOG_FILE, "open", "open           "},
        {1, LOG_INDENT, "", "               "},
        {3, LOG_INDENT, "exactly-fifteen", "   exactly-fifteen"},
        {0, LOG_INDENT, "DLL_PROCESS_ATTACH : x", "DLL_PROCESS_ATTACH : x"},
        {20, LOG_INDENT, "deep", std::string(20, ' ') + "deep"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message(c.level, c.flags, c.text), c.column) << c.text << " level " << c.level;
}

TEST(LogFormatTest, MessageColumnIsCutAt1024Bytes) {
    const std::string longText(3000, 'x');
    // The cut counts the indent, so at level 2 only kMessageColumnMax - 2 characters of text fit;
    // text exactly at the limit passes unchanged.
    EXPECT_EQ(message(1, 0, longText), std::string(kMessageColumnMax, 'x'));
    EXPECT_EQ(message(2, LOG_INDENT, longText), "  " + std::string(kMessageColumnMax - 2, 'x'));
    EXPECT_EQ(message(1, 0, std::string(kMessageColumnMax, 'y')), std::string(kMessageColumnMax, 'y'));
}

TEST(LogFormatTest, ElapsedColumnInMilliseconds) {
    EXPECT_EQ(elapsed(0), "(     0.00000000 ms) ");
    // Input is in nanoseconds and shown in milliseconds with 8 decimals: 1 ns is 0.00000100 ms,
    // and 1234567890 ns is 1234.56789 ms.
    EXPECT_EQ(elapsed(1), "(     0.00000100 ms) ");
    EXPECT_EQ(elapsed(1234567890), "(  1234.56789000 ms) ");
    EXPECT_EQ(elapsed(1000000000000000ull), "( 1000000000.00000000 ms) ");  // wider than the field
}

TEST(LogFormatTest, ElapsedNanosecondsFromTicks) {
    // Ticks are divided by the factor and truncated, so 3001 / 3.0 gives 1000. A factor of 0 gives
    // 0, and a result too large for uint64_t is held at UINT64_MAX.
    EXPECT_EQ(elapsedNanoseconds(3000, 3.0), 1000u);
    EXPECT_EQ(elapsedNanoseconds(3001, 3.0), 1000u);  // truncated
    EXPECT_EQ(elapsedNanoseconds(12345, 0.0), 0u);    // not calibrated yet
    EXPECT_EQ(elapsedNanoseconds(UINT64_MAX, 0.25), UINT64_MAX);
}

TEST(LogFormatTest, ColorNames) {
    // Indexes 0 to 15 pick the colour names used in the HTML styles.
    const char* names[16] = {"Black", "DarkBlue",  "Green",  "CadetBlue", "SaddleBrown", "Purple",
                             "Khaki", "LightGray", "Gray",   "Blue",      "GreenYellow", "Turquoise",
                             "Red",   "LightPink", "Yellow", "White"};
    for (int i = 0; i < 16; ++i) EXPECT_STREQ(colorName(i), names[i]);
}

TEST(LogFormatTest, HtmlRowHasOnlyTheNonEmptyColumns) {
    const uint32_t full = LOG_FILE | LOG_HTML | LOG_ELAPSED | LOG_LEVEL_PREFIX | LOG_INDENT;  // 0x76
    LevelColumn levelText;
    levelColumn(levelText, 1, full);
    ElapsedColumn elapsedText;
    elapsedColumn(elapsedText, 2500000);
    MessageColumn messageText;
    messageColumn(messageText, 1, full, "hooked");

    Row row;
    size_t length = htmlRow(row, levelText, elapsedText, messageText, Red, Black);
    EXPECT_EQ(std::string(row, length),
              "<tr><td>[1] </td><td><pre>(     2.50000000 ms) </pre></td>"
              "<td><pre style=\"color:Red; background-color:Black;\"> hooked        </pre></td></tr>\n");

    messageColumn(messageText, 1, LOG_FILE | LOG_HTML, "hooked");
    // Empty level and elapsed columns drop their cells entirely, and the colours passed fill the
    // style.
    length = htmlRow(row, "", "", messageText, GreenYellow, Blue);
    EXPECT_EQ(std::string(row, length),
              "<tr><td><pre style=\"color:GreenYellow; background-color:Blue;\">hooked         </pre></td></tr>\n");

    // A message of full column length still gets its closing tags, so the row buffer leaves room
    // for them.
    length = htmlRow(row, levelText, elapsedText, std::string(kMessageColumnMax, 'z').c_str(), White, Black);
    EXPECT_EQ(std::string(row, length).substr(length - 21), "zzzz</pre></td></tr>\n");
}

TEST(LogFormatTest, PlainRowJoinsColumns) {
    Row row;
    // Columns are joined without separators and the row ends with a single newline.
    const size_t length = plainRow(row, "[2] ", "", "  close        ");
    EXPECT_EQ(std::string(row, length), "[2]   close        \n");
}

TEST(LogFormatTest, Heads) {
    char out[4096];
    size_t length = plainHead(out, sizeof out, "21:15:18 - 12/12/26");
    // The plain head is a rule of 156 dashes, the time line and a blank line.
    EXPECT_EQ(std::string(out, length), std::string(156, '-') + "\n== 21:15:18 - 12/12/26 ==\n\n");

    length = htmlHead(out, sizeof out, "c:\\log\\x.html", "21:15:18 - 12/12/26");
    const std::string head(out, length);
    EXPECT_EQ(head.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n", 0), 0u);
    EXPECT_NE(head.find("<meta charset=\"UTF-8\">"), std::string::npos);
    EXPECT_NE(head.find("margin: 0em 0px 0em 0px;"), std::string::npos);
    const size_t title = head.find("<title>");
    ASSERT_NE(title, std::string::npos);
    EXPECT_LT(head.find("c:\\log\\x.html", title), head.find("</title>"));
    // The HTML head ends by opening the table and writing the time line in a White span.
    const std::string tail =
        "<body>\n<table>\n<span style=\"color:White;\">\n<br><b>== 21:15:18 - 12/12/26 ==</b><br><br></span>\n";
    EXPECT_EQ(head.substr(head.size() - tail.size()), tail);
}

}  // namespace
