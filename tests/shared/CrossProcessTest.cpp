/*
 * Checks the shared-memory sections as other processes see them. A peer helper program writes the
 * settings record and posts a notice to the message queue, and the test reads both back from raw
 * bytes. The inspector tool is run against sections the test creates, to check its show and watch
 * output, its exit codes, and that it never creates or changes a section. Every section name comes
 * from uniqueName. The inspector tests are skipped when no inspector is found, and fail instead
 * when TALONIX_BUILDS_INSPECTOR says the build makes one.
 */
#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>

#include "SharedMemoryTestSupport.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Removes every '\r' so multi-line expectations can be written with plain "\n".
std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// Narrows each wide character to a single char by a plain cast.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }  // ASCII names

// Returns raw QueryPerformanceCounter ticks. This is the system-wide counter that the inspector
// prints as qpc=, so the two values can be compared across processes.
long long qpcNow() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// The raw counter printed on the watch line that contains `event`.
long long qpcOfEvent(const std::string& output, const std::string& event) {
    // Finds the first occurrence of event, then the nearest "qpc=" before it, and parses the
    // digits after that 4-character prefix. For example, "qpc=12345 ... freeze 0 -> 1" gives
    // 12345. If either string is missing, the result is -1.
    size_t at = output.find(event);
    if (at == std::string::npos) return -1;
    size_t qpc = output.rfind("qpc=", at);
    return qpc == std::string::npos ? -1 : strtoll(output.c_str() + qpc + 4, nullptr, 10);
}

// The inspector, or a skip where this build has none installed beside it.
#define REQUIRE_INSPECTOR(path)                                                            \
    const std::wstring path = inspectorPath();                                             \
    if (path.empty()) {                                                                    \
        if (TALONIX_BUILDS_INSPECTOR) FAIL() << "talonix-shm-inspector.exe was not built"; \
        GTEST_SKIP() << "no 32-bit talonix-shm-inspector.exe installed in dist/tools yet"; \
    }
#ifndef TALONIX_BUILDS_INSPECTOR
// When the build does not define this, a missing inspector skips the test instead of failing it.
// The macro above is expanded only where it is used, so this later default still applies.
#define TALONIX_BUILDS_INSPECTOR 0
#endif

}  // namespace

TEST(SharedMemoryAcrossProcesses, PeerWritesTheRecordAndSendsTheNotice) {
    const std::wstring recordName = uniqueName(L"record");
    const std::wstring queueName = uniqueName(L"queue");
    SharedRecordSection record;
    SharedMessageQueue hook;
    // The test process creates both sections, so they exist while the peer runs.
    ASSERT_TRUE(record.open(recordName.c_str(), kRecordSectionBytes));
    ASSERT_TRUE(hook.open(queueName.c_str(), kHookParticipant, kQueueCapacity));
    // Three messages from the hook fill the queue slots before the peer runs. The peer reports
    // readIndex 3, and its notice lands in slot 3.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(hook.send("h", 1, kCompanionParticipant));

    const std::wstring peer = besideTests(L"shared_memory_peer.exe");
    // The peer writes the given bytes into the record. The field values expected below are what
    // the test reads back through KnucklesFixSettings.
    ProgramRun wrote = runProgram(peer, L"write " + recordName + L" 0100002001000000000000000a000b000c00f6fff5fff4ff");
    EXPECT_EQ(wrote.exitCode, 0) << wrote.output;
    KnucklesFixSettings seen{};
    record.read(&seen, sizeof seen);
    EXPECT_EQ(seen.enabled, 1);
    EXPECT_EQ(seen.accelLimit, 0x2000);
    EXPECT_EQ(seen.freeze, 1);
    EXPECT_THAT(seen.axisMax, ElementsAre(10, 11, 12));
    EXPECT_THAT(seen.axisMin, ElementsAre(-10, -11, -12));

    ProgramRun noticed = runProgram(peer, L"notice " + queueName);
    EXPECT_EQ(noticed.exitCode, 0) << noticed.output;
    EXPECT_THAT(noticed.output, HasSubstr("readIndex 3\r\nsent"));
    RawSection raw = RawSection::open(queueName);
    // The first 4 bytes of the queue section hold the write index, which is 4 after the peer's
    // message. The slots follow one after another, each kQueueSlotBytes long.
    EXPECT_EQ(raw.u32(0), 4u);
    // The first eight bytes of slot 3 must match the header the peer's notice wrote.
    EXPECT_THAT(std::vector<uint8_t>(raw.bytes() + 4 + 3 * kQueueSlotBytes, raw.bytes() + 4 + 3 * kQueueSlotBytes + 8),
                ElementsAre(2, 0, 12, 0, 12, 0, 0, 0));
}

TEST(ShmInspector, ShowsPresentSectionsFieldByFieldWithoutCreatingMissingOnes) {
    REQUIRE_INSPECTOR(inspector);
    const std::wstring data = uniqueName(L"data"), applied = uniqueName(L"applied"), queueName = uniqueName(L"queue");
    SharedRecordSection record;
    ASSERT_TRUE(record.open(data.c_str(), kRecordSectionBytes));
    KnucklesFixSettings r{};
    r.enabled = 1;
    r.reserved1 = 7;
    r.accelLimit = 6144;
    r.freeze = 1;
    r.reserved5 = 8;
    r.reserved6 = -5;
    r.reserved10 = 9;
    r.axisMax[0] = 1, r.axisMax[1] = 2, r.axisMax[2] = 3;
    r.axisMin[0] = -1, r.axisMin[1] = -2, r.axisMin[2] = -32768;
    ASSERT_TRUE(record.write(&r, sizeof r));
    SharedMessageQueue companion;
    ASSERT_TRUE(companion.open(queueName.c_str(), kCompanionParticipant, kQueueCapacity));
    // One notice in the queue gives the "queue present" block a message to print.
    ASSERT_TRUE(sendDataChangedNotice(companion));

    const std::wstring arguments = L"--data " + data + L" --applied " + applied + L" --queue " + queueName + L" show";
    ProgramRun shown = runProgram(inspector, arguments);
    // Exit code 1 reports that at least one named section is missing. Here only the applied
    // section is missing.
    EXPECT_EQ(shown.exitCode, 1) << "a section is missing";
    const std::string output = withoutCarriageReturns(shown.output);
    EXPECT_THAT(output, HasSubstr(narrow(data) + ": present\n"
                                                 "  enabled: 1\n"
                                                 "  reserved1: 7\n"
                                                 "  accelLimit: 6144 (1.500 G)\n"
                                                 "  freeze: 1\n"
                                                 "  reserved5: 8\n"
                                                 "  reserved6: -5\n"
                                                 "  reserved10: 9\n"
                                                 "  axisMax: 1 2 3\n"
                                                 "  axisMin: -1 -2 -32768\n"));
    EXPECT_THAT(output, HasSubstr(narrow(applied) + ": not present (no companion or VR server running)\n"));
    EXPECT_THAT(output, HasSubstr(narrow(queueName) + ": present\n"
                                                      "  writeIndex: 1\n"
                                                      "  lastSlot: 0\n"
                                                      "  sender: 2 (companion)\n"
                                                      "  target: 0\n"
                                                      "  length: 12\n"
                                                      "  payload: 0c 00 00 00 00 00 00 00 00 00 00 00\n"));
    EXPECT_THAT(output, Not(HasSubstr("Could not map view")));
    // Showing a missing section must not create it.
    EXPECT_FALSE(RawSection::exists(applied));

    RawSection raw = RawSection::open(queueName);
    // The write index is forced out of range. The inspector must then report it as taken as 0 and
    // print that slot.
    raw.setU32(0, 0xFFFFFFFF);
    SharedRecordSection appliedRecord;
    // Creating the applied section means all three sections are present, so the next run exits 0.
    ASSERT_TRUE(appliedRecord.open(applied.c_str(), kRecordSectionBytes));
    shown = runProgram(inspector, arguments);
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_THAT(withoutCarriageReturns(shown.output), HasSubstr("  writeIndex: 4294967295 (out of range, taken as 0)\n"
                                                                "  lastSlot: 99\n"
                                                                "  sender: 0 (none)\n"
                                                                "  target: 0\n"
                                                                "  length: 0\n"
                                                                "  payload:\n"));
    EXPECT_EQ(raw.u32(0), 0xFFFFFFFFu) << "the tool changes nothing";
}

TEST(ShmInspector, ReportsMissingSectionsAndUsageErrors) {
    REQUIRE_INSPECTOR(inspector);
    const std::wstring data = uniqueName(L"data"), applied = uniqueName(L"applied"), queueName = uniqueName(L"queue");
    // None of the three sections exists, so each must be reported as missing and left uncreated,
    // and the run exits 1.
    ProgramRun shown = runProgram(inspector, L"--data " + data + L" --applied " + applied + L" --queue " + queueName);
    EXPECT_EQ(shown.exitCode, 1);
    const std::string output = withoutCarriageReturns(shown.output);
    for (const std::wstring& name : {data, applied, queueName}) {
        EXPECT_THAT(output, HasSubstr(narrow(name) + ": not present (no companion or VR server running)\n"));
        EXPECT_FALSE(RawSection::exists(name));
    }

    // watch with --seconds 0.3 ends by itself and reports the missing section, again exiting 1.
    ProgramRun watched = runProgram(inspector, L"--data " + data + L" watch --seconds 0.3");
    EXPECT_EQ(watched.exitCode, 1);
    EXPECT_THAT(watched.output, HasSubstr("not present"));
    EXPECT_THAT(watched.output, HasSubstr("watch: ended after"));
    EXPECT_FALSE(RawSection::exists(data));

    ProgramRun help = runProgram(inspector, L"--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.output, HasSubstr("Usage: talonix-shm-inspector"));
    // Unknown commands, an option given to the wrong command, a non-numeric number of seconds, and
    // an option with no value are all usage errors, which exit with code 2.
    for (const wchar_t* bad : {L"bogus", L"show --seconds 2", L"watch --seconds x", L"--data"}) {
        SCOPED_TRACE(narrow(bad));
        EXPECT_EQ(runProgram(inspector, bad).exitCode, 2);
    }
}

TEST(ShmInspector, WatchPrintsEachChangeWithItsPerformanceCounterTime) {
    REQUIRE_INSPECTOR(inspector);
    const std::wstring data = uniqueName(L"data");
    SharedRecordSection record;
    ASSERT_TRUE(record.open(data.c_str(), kRecordSectionBytes));
    KnucklesFixSettings r{};
    r.enabled = 1;
    r.accelLimit = 4096;
    ASSERT_TRUE(record.write(&r, sizeof r));

    ChildProcess watcher;
    ASSERT_TRUE(watcher.start(inspector, L"--data " + data + L" watch --seconds 120"));
    // The watcher prints an initial line first, so a later change cannot be missed between the
    // start and this write.
    ASSERT_TRUE(watcher.waitForOutput("initial enabled=1 accelLimit=4096 freeze=0")) << watcher.output();

    // before is taken before the write and seen after the change line appears, so the reported
    // counter must fall between the two.
    const long long before = qpcNow();
    r.freeze = 1;
    ASSERT_TRUE(record.write(&r, sizeof r));
    ASSERT_TRUE(watcher.waitForOutput("freeze 0 -> 1\r\n")) << watcher.output();
    const long long seen = qpcNow();
    const long long reported = qpcOfEvent(watcher.output(), "freeze 0 -> 1");
    EXPECT_GE(reported, before);
    EXPECT_LE(reported, seen);

    r.freeze = 0;
    r.accelLimit = 8192;
    r.reserved6 = 77;  // not watched
    ASSERT_TRUE(record.write(&r, sizeof r));
    ASSERT_TRUE(watcher.waitForOutput("freeze 1 -> 0\r\n")) << watcher.output();
    const std::string output = withoutCarriageReturns(watcher.output());
    EXPECT_THAT(output, HasSubstr("accelLimit 4096 -> 8192\n"));
    // Unchanged fields print nothing, so "enabled 1" can appear only as part of a change line.
    EXPECT_THAT(output, Not(HasSubstr("enabled 1")));
    EXPECT_THAT(output, Not(HasSubstr("reserved6")));

    // The watcher holds the section only while it copies: once we let it
    // go, it is gone, and made again it is seen afresh.
    record.close();
    // The watcher prints a line ending in " gone" once the section disappears.
    ASSERT_TRUE(watcher.waitForOutput(" gone\r\n")) << watcher.output();
    ASSERT_TRUE(record.open(data.c_str(), kRecordSectionBytes));
    // The section is created again zero-filled, and the watcher reports it with a new initial
    // line.
    EXPECT_TRUE(watcher.waitForOutput("initial enabled=0 accelLimit=0 freeze=0")) << watcher.output();
}
