/*
 * Tests crash dump names. formatDumpName writes program, date, time, version and process into a
 * caller's buffer. isDumpOf recognises only this program's names, dumpsBeyond lists the dumps past
 * a kept count oldest first, and newestDump picks the latest.
 */
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "common/CrashDumpNames.h"

using crash_report::CrashTime;

namespace {

constexpr wchar_t kProgram[] = L"Talonix Vivezevad";

// Formats into a 200-unit buffer and keeps only the returned length, so a terminating null is
// never part of the compared string.
std::wstring named(const CrashTime& time, const wchar_t* version = L"1.4.0", unsigned long process = 812) {
    wchar_t out[200];
    const size_t length = crash_report::formatDumpName(out, 200, kProgram, version, time, process);
    return std::wstring(out, length);
}

}  // namespace

TEST(CrashDumpNames, NamedByProgramTimeVersionAndProcess) {
    struct Case {
        CrashTime time;
        const wchar_t* version;
        unsigned long process;
        const wchar_t* name;
    };
    // Single-digit fields come out zero-padded, and the largest 32-bit process number is written
    // in full.
    const Case cases[] = {
        {{2026, 12, 13, 16, 5, 9}, L"1.4.0", 812, L"Talonix Vivezevad 2026-12-13 16-05-09 v1.4.0 #812.dmp"},
        {{2027, 1, 1, 0, 0, 0}, L"2", 0, L"Talonix Vivezevad 2027-01-01 00-00-00 v2 #0.dmp"},
        {{2026, 10, 31, 23, 59, 59},
         L"1.10",
         4294967295ul,
         L"Talonix Vivezevad 2026-10-31 23-59-59 v1.10 #4294967295.dmp"},
    };
    for (const Case& c : cases) {
        const std::wstring name = named(c.time, c.version, c.process);
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(crash_report::isDumpOf(name, kProgram)) << name;
    }
}

// The name is made while the process is crashing, into a fixed buffer: one
// that is too small gets nothing, never a cut name.
TEST(CrashDumpNames, ANameThatDoesNotFitIsNotWritten) {
    const std::wstring whole = named({2026, 12, 13, 16, 5, 9});
    // A capacity equal to the name's length leaves no room for the null, so it counts as too
    // small.
    for (size_t capacity : {size_t{1}, size_t{20}, whole.size()}) {
        std::vector<wchar_t> out(capacity, L'x');
        EXPECT_EQ(crash_report::formatDumpName(out.data(), capacity, kProgram, L"1.4.0", {2026, 12, 13, 16, 5, 9}, 812),
                  0u)
            << capacity;
        // Even a refused write leaves an empty string in the buffer.
        EXPECT_EQ(out[0], L'\0');
    }
    std::vector<wchar_t> exact(whole.size() + 1);
    EXPECT_EQ(
        crash_report::formatDumpName(exact.data(), exact.size(), kProgram, L"1.4.0", {2026, 12, 13, 16, 5, 9}, 812),
        whole.size());
    // No buffer at all just returns 0.
    EXPECT_EQ(crash_report::formatDumpName(nullptr, 0, kProgram, L"1.4.0", {}, 1), 0u);
}

// Version and process may be missing. The extension, the dashes in the time, digits in the date,
// the space after the program name and the program name itself are all required.
TEST(CrashDumpNames, OnlyThisProgramsReportsCount) {
    const struct {
        const wchar_t* name;
        bool dump;
    } cases[] = {
        {L"Talonix Vivezevad 2026-12-13 16-05-09 v1.4.0 #812.dmp", true},
        {L"Talonix Vivezevad 2026-12-13 16-05-09.dmp", true},
        {L"Talonix Vivezevad 2026-12-13 16-05-09 v1.4.0 #812.DMP.txt", false},
        {L"Talonix Vivezevad 2026-12-13 16:05:09 v1.4.0 #812.dmp", false},
        {L"Talonix Vivezevad 2026-12-1x 16-05-09 v1.4.0 #812.dmp", false},
        {L"Talonix Vivezevad.dmp", false},
        {L"Talonix Vivezevad2026-12-13 16-05-09 v1.4.0 #812.dmp", false},
        {L"talonix-native-client 2026-12-13 16-05-09 v1.4.0 #812.dmp", false},
        {L"Reported.txt", false},
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(crash_report::isDumpOf(c.name, kProgram), c.dump) << c.name;
}

// Reports sort by their time whatever the version and process; the oldest
// beyond the kept number go, other files never.
TEST(CrashDumpNames, TheOldestBeyondTheKeptOnesGoOldestFirst) {
    const std::vector<std::wstring> folder = {
        L"Talonix Vivezevad 2026-03-01 10-00-00 v1.10 #5.dmp",
        L"Talonix Vivezevad 2026-01-01 10-00-00 v1.9 #900.dmp",
        L"Reported.txt",
        L"Talonix Vivezevad 2026-02-01 10-00-00 v1.10 #1.dmp",
        L"talonix-native-client 2020-01-01 10-00-00 v1.0 #1.dmp",
        L"Talonix Vivezevad 2026-01-01 10-00-00 v1.9 #1000.dmp",
    };
    // With four dumps and two kept, the March and February ones stay and both January ones go;
    // v1.10 against v1.9 plays no part.
    EXPECT_THAT(crash_report::dumpsBeyond(folder, kProgram, 2),
                ::testing::ElementsAre(L"Talonix Vivezevad 2026-01-01 10-00-00 v1.9 #1000.dmp",
                                       L"Talonix Vivezevad 2026-01-01 10-00-00 v1.9 #900.dmp"));
    EXPECT_THAT(crash_report::dumpsBeyond(folder, kProgram, 4), ::testing::IsEmpty());
    // Keeping none gives all four of this program's dumps; the other program's dump and
    // Reported.txt never appear.
    EXPECT_EQ(crash_report::dumpsBeyond(folder, kProgram, 0).size(), 4u);
    EXPECT_EQ(crash_report::newestDump(folder, kProgram), L"Talonix Vivezevad 2026-03-01 10-00-00 v1.10 #5.dmp");
    EXPECT_EQ(crash_report::newestDump({L"Reported.txt"}, kProgram), std::nullopt);
}
