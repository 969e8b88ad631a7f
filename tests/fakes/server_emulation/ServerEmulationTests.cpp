// The VR server emulation's fakes under Wine: the receiver answers under its
// HID device path, and the fake driver's file calls reach it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "FakeDriver.h"
#include "FakeReceiver.h"
#include "ProgramRun.h"

namespace {

using Report = std::array<unsigned char, 64>;

// Fills a 64-byte report whose bytes all depend on the tag, so reports for different clients
// differ throughout. Byte 0 is '#', byte 1 is the tag, and byte i is the tag plus i, wrapping in
// unsigned char. Tag 7 gives byte 2 = 9 and byte 63 = 70.
Report makeReport(unsigned char tag) {
    Report report{};
    report[0] = '#';
    report[1] = tag;
    for (size_t i = 2; i < report.size(); ++i) report[i] = static_cast<unsigned char>(tag + i);
    return report;
}

// The process id plus a per-process counter keeps device paths apart between the tests of one run
// and between runs that follow each other: "emu-<pid>-0", then "emu-<pid>-1".
std::string uniqueInstance() {
    static std::atomic<int> next{0};
    return "emu-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(next++);
}

// All tests share one driver copy, loaded once. Each test gets its own receiver. Every handle a
// test opens through open() is closed in TearDown, before the receiver's destructor stops the
// receiver.
class ServerEmulation : public ::testing::Test {
protected:
    // The load result is not checked here. Instead, SetUp fails each test when the module or an
    // export these tests call is missing.
    static void SetUpTestSuite() { driver.load(thisProgramFolder() + L"driver_lighthouse.dll"); }

    void SetUp() override {
        ASSERT_NE(driver.module, nullptr);
        ASSERT_TRUE(driver.factory && driver.open && driver.read && driver.readBegin && driver.readEnd &&
                    driver.close && driver.factoryCalls);
        // A fresh instance per test means no client can reach a receiver left over from an earlier
        // test.
        ASSERT_TRUE(receiver.start(uniqueInstance()));
    }

    void TearDown() override {
        for (HANDLE client : clients) driver.close(client);
    }

    // Only valid handles are kept, so clients[i] is the i-th open that succeeded. The case test
    // relies on this when it uses clients[1].
    HANDLE open(const std::string& path, bool overlapped) {
        HANDLE client = driver.open(path.c_str(), overlapped ? 1 : 0);
        if (client != INVALID_HANDLE_VALUE) clients.push_back(client);
        return client;
    }

    // A synchronous read of one report through the driver.
    Report readReport(HANDLE client) {
        // Expects exactly one 64-byte report. On a byte pipe, a read of this size takes one queued
        // report when at least one is waiting.
        Report got{};
        DWORD n = 0;
        EXPECT_TRUE(driver.read(client, got.data(), static_cast<DWORD>(got.size()), &n));
        EXPECT_EQ(n, got.size());
        return got;
    }

    static FakeDriver driver;
    FakeReceiver receiver;
    std::vector<HANDLE> clients;
};

FakeDriver ServerEmulation::driver;

TEST_F(ServerEmulation, SynchronousReadGivesExactlyTheSentReport) {
    HANDLE client = open(receiver.devicePath(), false);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // Waiting first is required: send() fails for any client number the accept thread has not yet
    // counted.
    ASSERT_TRUE(receiver.waitForClients(1, 5000));

    Report sent = makeReport(7);
    ASSERT_TRUE(receiver.send(0, sent.data(), sent.size()));
    // A larger buffer shows that the read stops at the report's end.
    std::array<unsigned char, 256> got{};
    DWORD n = 0;
    ASSERT_TRUE(driver.read(client, got.data(), static_cast<DWORD>(got.size()), &n));
    ASSERT_EQ(n, sent.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin()));
}

TEST_F(ServerEmulation, OverlappedReadPendsUntilAReportIsSent) {
    HANDLE client = open(receiver.devicePath(), true);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(receiver.waitForClients(1, 5000));

    Report got{};
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // With an OVERLAPPED, the driver passes no bytes-read pointer. Nothing is queued yet, so FALSE
    // with ERROR_IO_PENDING is required, and the byte count comes later from readEnd.
    ASSERT_FALSE(driver.readBegin(client, got.data(), static_cast<DWORD>(got.size()), &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    DWORD n = 0;
    // With wait FALSE, GetOverlappedResult reports a read that is still running as
    // ERROR_IO_INCOMPLETE. The event must also stay unsignalled for 100 ms.
    EXPECT_FALSE(driver.readEnd(client, &overlapped, &n, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 100), static_cast<DWORD>(WAIT_TIMEOUT));

    Report sent = makeReport(9);
    // The send completes the pending read, which signals the event. readEnd with wait TRUE then
    // yields the 64 bytes.
    ASSERT_TRUE(receiver.send(0, sent.data(), sent.size()));
    ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(driver.readEnd(client, &overlapped, &n, TRUE));
    EXPECT_EQ(n, sent.size());
    EXPECT_EQ(got, sent);
    CloseHandle(overlapped.hEvent);
}

TEST_F(ServerEmulation, ClientsAreNumberedInConnectOrderAndReadTheirOwnReports) {
    // Opened back to back: no client may find every instance busy.
    constexpr size_t kClients = 6;
    // Odd-numbered clients open overlapped and even-numbered ones open synchronously, so both
    // kinds are served from the same queue of listening instances.
    for (size_t i = 0; i < kClients; ++i) {
        ASSERT_NE(open(receiver.devicePath(), i % 2 == 1), INVALID_HANDLE_VALUE)
            << "client " << i << ", error " << GetLastError();
    }
    ASSERT_TRUE(receiver.waitForClients(kClients, 5000));
    // Six clients are numbered 0 to 5, so client 6 does not exist and send fails.
    EXPECT_FALSE(receiver.send(kClients, "x", 1));

    // Reports are sent from client 5 down to 0, so each client receiving its own tags shows that
    // reports follow the client number, not the order of sending. Client i gets tags 10*i and
    // 10*i+1, for example 50 and 51 for client 5.
    for (size_t i = kClients; i-- > 0;) {
        Report first = makeReport(static_cast<unsigned char>(10 * i));
        Report second = makeReport(static_cast<unsigned char>(10 * i + 1));
        ASSERT_TRUE(receiver.send(i, first.data(), first.size()));
        ASSERT_TRUE(receiver.send(i, second.data(), second.size()));
    }
    for (size_t i = 0; i < kClients; ++i) {
        HANDLE client = clients[i];
        if (i % 2 == 1) {
            // An overlapped handle with data waiting completes the read at once.
            Report got{};
            OVERLAPPED overlapped{};
            overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            DWORD n = 0;
            BOOL begun = driver.readBegin(client, got.data(), static_cast<DWORD>(got.size()), &overlapped);
            // Both reports are already queued, so the read may complete at once (TRUE) or report
            // ERROR_IO_PENDING. Either way the event ends up signalled.
            EXPECT_TRUE(begun || GetLastError() == ERROR_IO_PENDING);
            ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
            EXPECT_TRUE(driver.readEnd(client, &overlapped, &n, TRUE));
            EXPECT_EQ(got, makeReport(static_cast<unsigned char>(10 * i))) << "client " << i;
            CloseHandle(overlapped.hEvent);
        } else {
            // Each client's first read gets its tag-10*i report, and the tag-10*i+1 report stays
            // queued behind it.
            EXPECT_EQ(readReport(client), makeReport(static_cast<unsigned char>(10 * i))) << "client " << i;
        }
    }
    // Byte-pipe reads of one report's size take the queued reports one by one.
    EXPECT_EQ(readReport(clients[0]), makeReport(1));
}

// The device link is created case-insensitive, so the upper-cased path opens too. A path one
// character longer or shorter, or another instance's path, opens nothing. Two of the five cases
// open, so expected ends at 2.
TEST_F(ServerEmulation, DevicePathOpensInAnyCaseAndOnlyForItsInstance) {
    std::string path = receiver.devicePath();
    std::string upper = path;
    // toupper is given the char as unsigned char, because a negative char value is outside its
    // accepted range.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    struct Case {
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {path, true},
        {upper, true},
        {path + "x", false},
        {path.substr(0, path.size() - 1), false},
        {"\\\\?\\hid#vid_28de&pid_2102&mi_00#not-started", false},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        HANDLE client = open(c.path, false);
        EXPECT_EQ(client != INVALID_HANDLE_VALUE, c.opens) << c.path;
        if (c.opens) ++expected;
    }
    ASSERT_TRUE(receiver.waitForClients(expected, 5000));
    // The upper-case client reaches the receiver, not merely some object.
    Report sent = makeReport(3);
    // Failed opens are not recorded, so clients[1] and receiver client 1 are both the upper-case
    // open, the second one to connect.
    ASSERT_TRUE(receiver.send(1, sent.data(), sent.size()));
    EXPECT_EQ(readReport(clients[1]), sent);
}

TEST_F(ServerEmulation, FactoryGivesTheServerInterfacesOnlyAndCountsItsCalls) {
    struct Case {
        const char* name;
        bool found;
        int code;
    };
    const Case cases[] = {
        {"IServerTrackedDeviceProvider_004", true, 0},
        {"IVRWatchdogProvider_001", true, 0},
        {"IVRNothing_001", false, 105},
        {"IServerTrackedDeviceProvider_003", false, 105},
    };
    // Each case calls the factory twice, and the comparison after the loop adds two more calls: 2
    // * 4 + 2 = 10 calls.
    int before = driver.factoryCalls();
    for (const Case& c : cases) {
        // -1 is neither expected code, so a call that left the code unwritten fails the check.
        int code = -1;
        void* object = driver.factory(c.name, &code);
        EXPECT_EQ(object != nullptr, c.found) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        // Without a place for the code, the same answer.
        EXPECT_EQ(driver.factory(c.name, nullptr), object) << c.name;
    }
    // The two interface names must give distinct objects, not one object shared by both.
    EXPECT_NE(driver.factory(cases[0].name, nullptr), driver.factory(cases[1].name, nullptr));
    EXPECT_EQ(driver.factoryCalls() - before, 2 * static_cast<int>(std::size(cases)) + 2);
}

// A pending overlapped read and an idle synchronous client stay open while the receiver stops.
// stop() must finish within a second, since each of its waits is bounded.
TEST_F(ServerEmulation, StopWithClientsOpenIsPromptAndRemovesTheDevice) {
    HANDLE waiting = open(receiver.devicePath(), true);
    HANDLE idle = open(receiver.devicePath(), false);
    ASSERT_NE(waiting, INVALID_HANDLE_VALUE);
    ASSERT_NE(idle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(receiver.waitForClients(2, 5000));
    Report got{};
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_FALSE(driver.readBegin(waiting, got.data(), static_cast<DWORD>(got.size()), &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

    std::string path = receiver.devicePath();
    auto started = std::chrono::steady_clock::now();
    receiver.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

    // The clients see the receiver gone, as when it is unplugged.
    ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD n = 0;
    // stop() closed the server ends, so the pending read has ended in failure and a new
    // synchronous read fails at once.
    EXPECT_FALSE(driver.readEnd(waiting, &overlapped, &n, FALSE));
    EXPECT_FALSE(driver.read(idle, got.data(), static_cast<DWORD>(got.size()), &n));
    CloseHandle(overlapped.hEvent);
    // stop() closed the device link, so the path no longer opens.
    EXPECT_EQ(driver.open(path.c_str(), 0), INVALID_HANDLE_VALUE);

    // The same instance can serve again, as for a program run after another.
    std::string instance = path.substr(path.find_last_of('#') + 1);
    // start() refuses only while an accept thread is joinable. stop() joined it and closed the old
    // link, so the same name can be linked again.
    ASSERT_TRUE(receiver.start(instance));
    HANDLE again = open(receiver.devicePath(), false);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(receiver.waitForClients(1, 5000));
    Report sent = makeReport(5);
    ASSERT_TRUE(receiver.send(0, sent.data(), sent.size()));
    EXPECT_EQ(readReport(again), sent);
}

}  // namespace
