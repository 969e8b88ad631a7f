/*
 * Checks the pure helpers that assemble a diagnostics report. They work out where a log tail
 * starts, read the runtime's first log folder and the driver's settings section out of JSON text,
 * put the driver's two shared records into words, and build the summary from a Snapshot and a list
 * of ItemNote results. They also choose which hook html logs to include and name the zip file and
 * its temporary file. Each helper takes plain values, so every case is built here in memory.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "report/ReportContents.h"

using namespace diagnostics_report;
using testing::HasSubstr;
using testing::Not;

// tailStart gives size minus bound when the size is larger than the bound, and 0 otherwise. For
// example, bound + 1 starts at 1.
TEST(ReportContents, TailsStartAtTheirBoundFromTheEnd) {
    struct Case {
        uint64_t size, bound, start;
    };
    const Case cases[] = {
        {0, kRuntimeLogTailBytes, 0},
        {1000, kRuntimeLogTailBytes, 0},
        {kRuntimeLogTailBytes, kRuntimeLogTailBytes, 0},
        {kRuntimeLogTailBytes + 1, kRuntimeLogTailBytes, 1},
        {1ull << 30, kRuntimeLogTailBytes, (1ull << 30) - (256u << 10)},
        {40ull << 30, kRuntimeLogTailBytes, (40ull << 30) - (256u << 10)},  // past 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(tailStart(c.size, c.bound), c.start) << c.size;
}

// Only a string first element of a "log" array counts. A missing key, a non-array value, an empty
// array, a number first or truncated JSON all give "". Line comments in the JSON are tolerated,
// and JSON escapes are decoded, so "\\\\" becomes one backslash.
TEST(ReportContents, TheRuntimesLogFolderIsTheRegistrysFirstLogEntry) {
    struct Case {
        const char* what;
        std::string registry;
        std::string folder;
    };
    const Case cases[] = {
        {"two entries", R"({"config":["C:\\c"],"log":["C:\\Steam\\logs","D:\\other"]})", "C:\\Steam\\logs"},
        {"no log", R"({"config":["C:\\c"]})", ""},
        {"log not a list", R"({"log":"C:\\Steam\\logs"})", ""},
        {"empty list", R"({"log":[]})", ""},
        {"first not text", R"({"log":[3,"C:\\x"]})", ""},
        {"cut short", R"({"log":["C:\\Steam)", ""},
        {"comments allowed", "{ // the runtime's own\n\"log\":[\"C:\\\\l\"]}", "C:\\l"},
    };
    for (const Case& c : cases) EXPECT_EQ(firstLogFolder(c.registry), c.folder) << c.what;
}

// The section is reformatted, not copied byte for byte: keys come back with ": " separators and
// the object opens with " : {". Sibling sections such as "steamvr" are left out. A missing section
// and unparsable text (an empty string included) each produce a one-line note in parentheses.
TEST(ReportContents, TheDriversSectionIsCopiedOrItsAbsenceSaid) {
    const std::string settings =
        R"({"steamvr":{"enableHomeApp":false},"driver_talonix_hook":{"enable":false,"blocked_by_safe_mode":true}})";
    const std::string section = driverSectionText(settings);
    EXPECT_THAT(section, HasSubstr("\"driver_talonix_hook\" : {"));
    EXPECT_THAT(section, HasSubstr("\"blocked_by_safe_mode\": true"));
    EXPECT_THAT(section, HasSubstr("\"enable\": false"));
    EXPECT_THAT(section, Not(HasSubstr("enableHomeApp")));
    EXPECT_EQ(driverSectionText(R"({"steamvr":{}})"), "(no section \"driver_talonix_hook\")\n");
    EXPECT_EQ(driverSectionText("{\"driver_talonix_hook\":"), "(the runtime's settings are not JSON)\n");
    EXPECT_EQ(driverSectionText(""), "(the runtime's settings are not JSON)\n");
}

TEST(ReportContents, TheDriversRecordsInWords) {
    // Zero-initialised, so unset fields print as 0, as the expected "freeze 0" and "axis max 0 0
    // 32767" show.
    KnucklesFixSettings mirror{};
    mirror.enabled = 1;
    mirror.accelLimit = 12288;
    mirror.axisMax[2] = 32767;
    HookStatusRecord hook{kHookStatusVersion, kFactoryHookFailed, 0, 0};
    const std::string both = driverRecordsText(&mirror, &hook);
    // An accelLimit of 12288 is shown as 3.00 G, which is 4096 raw units per G.
    EXPECT_THAT(both, HasSubstr("VEXA_SI_DATA_W: fix on, accelerometer limit 12288 (3.00 G), freeze 0, "
                                "axis max 0 0 32767"));
    EXPECT_THAT(both, HasSubstr("VEXA_SI_HOOK: version 1, problems 0x02, tracking drivers hooked 0"));
    // A null pointer for either record is written as "none" and not dereferenced.
    const std::string none = driverRecordsText(nullptr, nullptr);
    EXPECT_THAT(none, HasSubstr("VEXA_SI_DATA_W: none"));
    EXPECT_THAT(none, HasSubstr("VEXA_SI_HOOK: none"));
}

// The driver-records text is placed right after the driver line. The four Outcome values read "N
// bytes", "the last N of M bytes", "not present" and "FAILED: reason". A device with its last
// field false is written "paired, not connected".
TEST(ReportContents, TheSummaryNamesEveryItemAndWhyOneFailed) {
    Snapshot snapshot;
    snapshot.madeAt = "2026-12-13 18:30:05";
    snapshot.programVersion = "1.2.0";
    snapshot.windowsVersion = "10.0.19045";
    snapshot.devicesRead = true;
    snapshot.devices = {{"Rifle Butt", "Stock A", 80, true}, {"Vest", "Vest 1", 5, false}};
    snapshot.listeningChannels = {"Rifle Butt", "All"};
    snapshot.nativePipeLine = "Native games: ready, 2 connected";
    snapshot.driverLine = "VR driver: not running";
    const std::vector<ItemNote> items = {
        {"Logs\\Vivezevad.log", Outcome::Whole, 1234, 1234, {}},
        {"VR runtime\\vrserver.txt", Outcome::Tail, 262144, 1073741824, {}},
        {"Games.txt", Outcome::Absent, 0, 0, {}},
        {"Install.log", Outcome::Failed, 0, 0, "error 5 (Access is denied.)"},
    };
    const std::string text = summaryText(snapshot, "VEXA_SI_DATA_W: none\n", items);
    for (const char* part :
         {"Program version: 1.2.0\n", "Windows: 10.0.19045\n", "  Rifle Butt: Stock A, battery 80 %, connected\n",
          "  Vest: Vest 1, battery 5 %, paired, not connected\n", "Channels listening to VR: Rifle Butt, All\n",
          "Native games: ready, 2 connected\n", "VR driver: not running\nVEXA_SI_DATA_W: none\n",
          "  Logs\\Vivezevad.log: 1234 bytes\n", "  VR runtime\\vrserver.txt: the last 262144 of 1073741824 bytes\n",
          "  Games.txt: not present\n", "  Install.log: FAILED: error 5 (Access is denied.)\n",
          "1 item(s) could not be read; everything else is in.\n", "nothing was sent anywhere"})
        EXPECT_THAT(text, HasSubstr(part));

    Snapshot early;
    // A default Snapshot has not read the device table, so the summary says so. With no channels
    // it says "none", and with no items it leaves out the failure count line.
    const std::string before = summaryText(early, "", {});
    EXPECT_THAT(before, HasSubstr("(the device library's table was not read yet)"));
    EXPECT_THAT(before, HasSubstr("Channels listening to VR: none\n"));
    EXPECT_THAT(before, Not(HasSubstr("could not be read")));
}

TEST(ReportContents, OnlyTheNewestHtmlLogsOfTheHookGo) {
    const std::vector<ListedFile> listing = {
        {L"TalonixHook-101010-011226.html", 10},
        {L"driver_lighthouse-101011-011226.html", 40},
        {L"dump0.bin", 99},
        {L"TalonixHook-090000-131226.HTML", 30},
        {L"notes.txt", 50},
        {L"TalonixHook-080000-131226.html", 20},
        {L"x.htm", 60},
    };
    // Only names ending in ".html" are taken, compared case-insensitively, so ".HTML" counts and
    // ".htm" does not. They are ordered by the number beside each name, highest first. Here, of
    // the four html files, the one at 10 is left out.
    EXPECT_EQ(newestHookLogs(listing),
              (std::vector<std::wstring>{L"driver_lighthouse-101011-011226.html", L"TalonixHook-090000-131226.HTML",
                                         L"TalonixHook-080000-131226.html"}));
    EXPECT_TRUE(newestHookLogs({{L"a.txt", 1}}).empty());
}

TEST(ReportContents, TheProposedNameAndTheTemporaryOneBesideIt) {
    // Each date and time field is zero-padded to two digits, and the time uses hyphens.
    EXPECT_EQ(defaultFileName(2026, 12, 3, 8, 5, 9), L"Talonix Vivezevad report 2026-12-03 08-05-09.zip");
    // ".partial" is appended to the full path, so the temporary file is placed in the same folder
    // as the target.
    EXPECT_EQ(temporaryNameFor(L"C:\\Users\\a\\Desktop\\r.zip"), L"C:\\Users\\a\\Desktop\\r.zip.partial");
}
