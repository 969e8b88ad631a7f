/*
 * Drives the logger the way the hooked library does: each test opens a fresh file in the temp
 * folder and reads it back to check its exact bytes. The tests cover the HTML and plain heads,
 * reopening a file without writing a second head, and refusing files the logger did not create or
 * folders that are links. They also cover the size cap with its closing line and how flags,
 * maximum level and colour shape each row. The setters change logger-wide state, so start sets it
 * and TearDown puts flags and level back. The last test checks that rows from several threads stay
 * whole while openLog switches files.
 */
#include "HookLog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace hooklog;

namespace {

std::string tempPath(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + "hooklog-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// Reads the whole file in binary so CRLF pairs survive; a file that cannot be opened gives an
// empty string.
std::string readAll(const std::string& path) {
    std::string content;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, count);
        std::fclose(file);
    }
    return content;
}

// Splits on CRLF, the ending the logger's files hold even though the row formatters end rows with
// a single newline; any text left after the last CRLF fails the check.
std::vector<std::string> lines(const std::string& content) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(content.substr(start, end - start));
    EXPECT_EQ(start, content.size()) << "every line ends with CRLF";
    return out;
}

// Each test starts the logger the way the library does, on its own file.
class HookLogTest : public ::testing::Test {
protected:
    // The file is deleted first so the logger creates it itself, since it writes only to files it
    // made. Colour goes back to White, which the head's time line is expected to carry.
    void start(const char* name, uint32_t flags, int maxLevel = 6) {
        path = tempPath(name);
        DeleteFileA(path.c_str());  // a fresh file: the logger comes back to its own
        setLogFlags(flags);
        setLogMaxLevel(maxLevel);
        setLogColor(White);
        openLog(path.c_str());
    }
    // Flags and maximum level are logger-wide, so they are put back for whichever test runs next.
    void TearDown() override {
        setLogFlags(0xE2);
        setLogMaxLevel(5);
        DeleteFileA(path.c_str());
    }
    std::string path;
};

// The head ends with the time line in a White span, and the $ anchor requires it to be the last
// thing in the file straight after openLog.
const std::regex kTimeLine(
    R"(<span style="color:White;">\r\n<br><b>== \d\d:\d\d:\d\d - \d\d/\d\d/\d\d ==</b><br><br></span>\r\n$)");

TEST_F(HookLogTest, OpenLogWritesHtmlHead) {
    start("head.html", 0x66);
    EXPECT_EQ(currentLogPath(), path);
    const std::string content = readAll(path);
    EXPECT_EQ(content.rfind("<!DOCTYPE html>\r\n", 0), 0u);
    const size_t title = content.find("<title>");
    ASSERT_NE(title, std::string::npos);
    EXPECT_LT(content.find(path, title), content.find("</title>"));
    EXPECT_TRUE(std::regex_search(content, kTimeLine)) << content;

    // Opened again (the per-driver log at every factory call of a second),
    // a file of its own keeps its lines and gets no second head.
    logLine(1, "before");
    openLog(path.c_str());
    logLine(1, "after");
    const std::string again = readAll(path);
    // The reopened file still starts with the first head byte for byte, so the second openLog
    // appended rather than truncated.
    EXPECT_EQ(again.rfind(content, 0), 0u);
    EXPECT_LT(again.find("before"), again.find("after"));
    EXPECT_EQ(again.find("<!DOCTYPE", 1), std::string::npos);
}

TEST_F(HookLogTest, AFileItDidNotMakeIsNeverTruncatedNorWritten) {
    // Created here rather than by the logger, so openLog must neither truncate it nor let logLine
    // append to it.
    path = tempPath("theirs.html");
    {
        std::FILE* theirs = std::fopen(path.c_str(), "wb");
        ASSERT_NE(theirs, nullptr);
        std::fputs("somebody else's", theirs);
        std::fclose(theirs);
    }
    setLogFlags(0x66);
    openLog(path.c_str());
    logLine(1, "never here");
    EXPECT_EQ(readAll(path), "somebody else's");
}

TEST_F(HookLogTest, AFileStopsAtItsCapWithALastLineSayingSo) {
    // The cap is set before start so it covers the file opened there, and it is restored before
    // any assertion can return early.
    setLogFileCap(4096);
    start("capped.txt", LOG_FILE);
    // Lines of differing lengths: a short one after the cap must not slip in.
    for (int i = 0; i < 200; ++i) logLine(1, "line %d %s", i, i % 3 ? "of a log that goes on and on" : "");
    setLogFileCap(kLogFileCap);
    const std::string content = readAll(path);
    EXPECT_LE(content.size(), 4096u);
    // The file must also come within 256 bytes of the cap, so lines did not stop much earlier than
    // needed.
    EXPECT_GT(content.size(), 4096u - 256);
    const std::string last = "-- The log reached its size limit: no more lines are written. --\r\n";
    ASSERT_GE(content.size(), last.size());
    EXPECT_EQ(content.substr(content.size() - last.size()), last);
    EXPECT_EQ(content.find(last), content.size() - last.size());  // once
}

TEST_F(HookLogTest, ALogFolderThatIsALinkIsRefused) {
    // Made a link by the test's fixture (hook_linked_log_folder).
    const DWORD attributes = GetFileAttributesA("C:\\talonix-linked-log");
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "run through CTest: its fixture makes the link";
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_FALSE(logFolderRefused());
    path = "C:\\talonix-linked-log\\refused.html";
    DeleteFileA(path.c_str());
    setLogFlags(0x66);
    openLog(path.c_str());
    logLine(1, "never here");
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    // The same refusal covers files made through createFileInLogFolder, and afterwards
    // logFolderRefused reports it.
    EXPECT_EQ(createFileInLogFolder("C:\\talonix-linked-log\\dump0.bin"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileAttributesA("C:\\talonix-linked-log\\dump0.bin"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(logFolderRefused());
}

TEST_F(HookLogTest, RowsFollowLevelLimitColourAndFlags) {
    // Each case logs one level-6 line in Red. 0x66 gives the level column and an indented message,
    // 0x66 with maximum level 5 gives no row, 0x76 adds the elapsed column, and 0x06 gives neither
    // level nor indent.
    struct Case {
        uint32_t flags;
        int maxLevel;
        std::regex row;
    } cases[] = {
        {0x66, 6,
         std::regex(
             R"(^<tr><td>\[6\] </td><td><pre style="color:Red; background-color:Black;">      six      </pre></td></tr>$)")},
        {0x66, 5, std::regex("^$")},  // no row at all
        {0x76, 6,
         std::regex(
             R"(^<tr><td>\[6\] </td><td><pre>\( +\d+\.\d{8} ms\) </pre></td><td><pre style="color:Red; background-color:Black;">      six      </pre></td></tr>$)")},
        {0x06, 6,
         std::regex(R"(^<tr><td><pre style="color:Red; background-color:Black;">six            </pre></td></tr>$)")},
    };
    for (const auto& c : cases) {
        start("rows.html", c.flags, c.maxLevel);
        setLogColor(Red);
        logLine(6, "six");
        const auto all = lines(readAll(path));
        // Only lines starting with <tr> are joined, so the no-row case matches an empty string
        // against ^$.
        std::string rows;
        for (const auto& line : all)
            if (line.rfind("<tr>", 0) == 0) rows += line;
        EXPECT_TRUE(std::regex_match(rows, c.row)) << "flags " << c.flags << " max " << c.maxLevel << ": " << rows;
    }
}

TEST_F(HookLogTest, PlainTextFile) {
    start("plain.txt", 0x62);
    logLine(1, "attach");
    logLine(2, "open %s", "a");
    const auto all = lines(readAll(path));
    // The dashed rule, the time line and a blank line come from the head, followed by the two
    // rows.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], std::string(156, '-'));
    EXPECT_TRUE(std::regex_match(all[1], std::regex(R"(== \d\d:\d\d:\d\d - \d\d/\d\d/\d\d ==)"))) << all[1];
    EXPECT_EQ(all[2], "");
    // Level prefix, then one space of indent per level, then the message padded to 15 characters:
    // " attach" is 7 long and gets 8 spaces.
    EXPECT_EQ(all[3], "[1]  attach        ");
    EXPECT_EQ(all[4], "[2]   open a       ");
}

TEST_F(HookLogTest, WideStringArguments) {
    start("wide.txt", 0x02);
    // %ls gives the wide string as narrow text and %08x gives lower-case hex; with 0x02 there is
    // no level column, and a message over 15 characters is not padded.
    logLine(1, "DLL_PROCESS_ATTACH : %ls (%08x)", L"C:\\Program Files\\driver_x.dll", 0x1a2b3c4du);
    logLine(1, "%ls|%ls|", L"", L"x");
    const auto all = lines(readAll(path));
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3], "DLL_PROCESS_ATTACH : C:\\Program Files\\driver_x.dll (1a2b3c4d)");
    // An empty wide string adds nothing, so "|x|" is 3 characters followed by 12 spaces.
    EXPECT_EQ(all[4], "|x|            ");
}

double elapsedMs(const std::string& line) {
    double ms = -1;
    EXPECT_EQ(std::sscanf(line.c_str(), "( %lf ms)", &ms), 1) << line;
    return ms;
}

TEST_F(HookLogTest, ElapsedTimeFromOpenLogOrFromThePreviousLine) {
    // Calibrated first so the elapsed column holds real times.
    calibrateClock();
    for (const uint32_t flags : {LOG_FILE | LOG_ELAPSED, LOG_FILE | LOG_RESET_ELAPSED}) {
        start("elapsed.txt", flags);
        Sleep(100);
        logLine(1, "late");
        logLine(1, "next");
        const auto all = lines(readAll(path));
        ASSERT_EQ(all.size(), 5u);
        const double late = elapsedMs(all[3]);
        EXPECT_GE(late, 80.0);
        EXPECT_LT(late, 2000.0);
        // With LOG_RESET_ELAPSED the second line measures from the first, so it is small; with
        // LOG_ELAPSED both measure from openLog, so the second is no less than the first, whose 80
        // ms floor allows for a short Sleep.
        if (flags & LOG_RESET_ELAPSED)
            EXPECT_LT(elapsedMs(all[4]), 50.0);
        else
            EXPECT_GE(elapsedMs(all[4]), late);
    }
}

TEST_F(HookLogTest, UnopenableFileLosesLinesSilently) {
    start("missing-folder\\log.html", 0x66);
    // Set before the lost line so the check below shows whether logLine replaced it.
    SetLastError(ERROR_FILE_EXISTS);
    logLine(1, "lost");
    // File detours log after their real call; its caller still sees its error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(currentLogPath(), path);
}

TEST_F(HookLogTest, ConcurrentLinesStayWholeWhileTheFileSwitches) {
    const std::string first = tempPath("switch-a.html");
    const std::string second = tempPath("switch-b.html");
    start("switch-a.html", 0x76);
    std::atomic<bool> switching{true};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t, &switching] {
            // Rows of differing lengths, so that one landing over another shows.
            int i = 0;
            // Each writer continues until it has written 1000 lines after switching ends. %ls of a
            // suffix of L"wwwwwwwwww" gives 10 - i % 10 w's, so row lengths vary.
            for (int after = 0; after < 1000; ++i) {
                logLine(1 + i % 2, "writer %d line %d %ls", t, i, &L"wwwwwwwwww"[i % 10]);
                if (!switching.load()) ++after;
            }
        });
    // Odd i opens the first file and even i the second, each time with a new colour, so i = 20
    // leaves the second file current.
    for (int i = 1; i <= 20; ++i) {
        setLogColor(i % 16);
        openLog((i % 2 ? first : second).c_str());
        Sleep(5);
    }
    switching = false;
    for (auto& writer : writers) writer.join();

    const std::regex row(
        R"(<tr><td>\[[12]\] </td><td><pre>\( +\d+\.\d{8} ms\) </pre></td><td><pre style="color:\w+; background-color:Black;"> {1,2}writer \d line \d+ w+ *</pre></td></tr>)");
    size_t rows[2] = {};
    const std::string files[2] = {first, second};
    for (int f = 0; f < 2; ++f) {
        for (const auto& line : lines(readAll(files[f]))) {
            // Lines with no <t or </t tag are skipped, as are the title and the opening <table>;
            // every other line must be one whole row.
            if (line.find("<t") == std::string::npos && line.find("</t") == std::string::npos) continue;
            if (line.rfind("<title>", 0) == 0 || line == "<table>") continue;
            EXPECT_TRUE(std::regex_match(line, row)) << line;
            ++rows[f];
        }
        DeleteFileA(files[f].c_str());
    }
    // The last switch went to the second file; no line written after it is lost.
    EXPECT_GT(rows[0], 0u);
    // Four writers each write 1000 rows after the last switch, and all of them must land in the
    // second file.
    EXPECT_GE(rows[1], 4u * 1000);
}

}  // namespace
