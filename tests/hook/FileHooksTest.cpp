// The file detours in a test process: receiver handles are tracked and
// their reads filtered, only what was read is touched, and the process's
// own file traffic on many threads passes through while the logger writes
// and the hooks come and go.

#include "FakeReceiver.h"
#include "FileHooks.h"
#include "HookLog.h"
#include "HookState.h"
#include "MinHook.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using ::testing::HasSubstr;

namespace {

// Appends the process id so that test processes running side by side use separate files; the
// buffer holds the MAX_PATH + 1 characters passed to GetTempPathA.
std::string tempPath(const std::string& name) {
    char folder[MAX_PATH + 1] = "";
    GetTempPathA(MAX_PATH + 1, folder);
    return std::string(folder) + name + std::to_string(GetCurrentProcessId());
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts from the library's initial settings, overrides the three fields the tests vary, and
// applies the record through the shared hook state.
void useSettings(uint8_t enabled, int16_t accelLimit, uint8_t freeze) {
    KnucklesFixSettings record = initialKnucklesFixSettings();
    record.enabled = enabled;
    record.accelLimit = accelLimit;
    record.freeze = freeze;
    hookState().applySettings(record);
}

// Builds a 64-byte '#' report with bit 7 set in byte 4, which marks the sample for filtering, and
// x, y, z copied as native int16 into bytes 6 to 11. With clamping at 2000, an x of 2500 reads
// back as 2000.
std::vector<uint8_t> report(int16_t x, int16_t y, int16_t z) {
    std::vector<uint8_t> bytes(64, 0);
    bytes[0] = '#';
    bytes[4] = 0x80;
    const int16_t values[3] = {x, y, z};
    std::memcpy(&bytes[6], values, sizeof values);
    return bytes;
}

int16_t firstAxis(const std::vector<uint8_t>& bytes) {
    int16_t value;
    std::memcpy(&value, &bytes[6], 2);
    return value;
}

class FileHooks : public ::testing::Test {
protected:
    // The log is opened before the hooks go in so their lines land in a known file. MinHook must
    // be initialised before installFileHooks, and the hooks then stay installed for the whole
    // suite.
    static void SetUpTestSuite() {
        logPath = tempPath("talonix-filehooks-log");
        hooklog::setLogFlags(hooklog::LOG_FILE);
        hooklog::setLogMaxLevel(5);
        hooklog::openLog(logPath.c_str());
        ASSERT_EQ(MH_Initialize(), MH_OK);
        ASSERT_EQ(filehooks::installFileHooks(nullptr), 1);
    }
    // Uninitialising MinHook removes the detours before the log file is deleted.
    static void TearDownTestSuite() {
        MH_Uninitialize();
        DeleteFileA(logPath.c_str());
    }
    void SetUp() override {
        // Every test begins with clamping on at 2000 and no freeze, so a 2500 sent by the receiver
        // is expected back as 2000.
        useSettings(1, 2000, 0);
        ASSERT_TRUE(receiver.start("filehooks" + std::to_string(GetCurrentProcessId())));
    }

    // Opens through the hooked CreateFileA and waits until the receiver has client + 1 clients, so
    // a later send to index client has a target.
    HANDLE openReceiver(size_t client, bool overlapped = false) {
        HANDLE file =
            CreateFileA(receiver.devicePath().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(receiver.waitForClients(client + 1, 5000));
        return file;
    }

    // Sends one report and then reads up to size bytes; the buffer is always 64 bytes and the
    // count is discarded, so callers inspect only the content.
    std::vector<uint8_t> readSync(HANDLE file, const std::vector<uint8_t>& sent, DWORD size = 64, size_t client = 0) {
        receiver.send(client, sent.data(), sent.size());
        std::vector<uint8_t> got(64, 0);
        DWORD count = 0;
        EXPECT_TRUE(ReadFile(file, got.data(), size, &count, nullptr));
        return got;
    }

    static std::string logPath;
    FakeReceiver receiver;
};

std::string FileHooks::logPath;

}  // namespace

TEST_F(FileHooks, ReceiverHandlesAreTrackedFromOpenToClose) {
    const size_t before = filehooks::trackedHandleCount();
    const uint32_t opens = filehooks::openCount();
    HANDLE file = openReceiver(0);
    EXPECT_EQ(filehooks::trackedHandleCount(), before + 1);
    EXPECT_EQ(filehooks::openCount(), opens + 1);
    // 2500 coming back as 2000 shows the new handle is filtered.
    EXPECT_EQ(firstAxis(readSync(file, report(2500, 0, 0))), 2000);
    CloseHandle(file);
    EXPECT_EQ(filehooks::trackedHandleCount(), before);

    // A failed open neither counts nor is tracked, and keeps its error.
    SetLastError(0);
    // The path starts with the receiver prefix but names no device, so the open fails.
    EXPECT_EQ(CreateFileA("\\\\?\\hid#vid_28de&pid_2102&mi_00#nothing-here", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(filehooks::openCount(), opens + 1);

    // Read before the events are made, this copy of the log gives the baseline count of closes.
    const std::string log = readText(logPath);
    EXPECT_THAT(log, HasSubstr(" CreateFile(" + receiver.devicePath() + ") => "));
    // Only the library's own handles have their close logged.
    auto closes = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("CloseHandle("); at != std::string::npos; at = text.find("CloseHandle(", at + 1))
            ++count;
        return count;
    };
    // Ordinary handles go through the same hooked CloseHandle, yet must add no CloseHandle line.
    for (int i = 0; i < 3; ++i) {
        HANDLE ordinary = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        CloseHandle(ordinary);
    }
    EXPECT_EQ(closes(readText(logPath)), closes(log));
    EXPECT_THAT(log, HasSubstr("   CreateFile(\\\\?\\hid#vid_28de&pid_2102&mi_00#nothing-here) => ffffffff"));
    char closed[64];
    // The handle is formatted as 32-bit hex, the way the log is expected to print it.
    std::snprintf(closed, sizeof closed, "   CloseHandle(%08x)", unsigned(reinterpret_cast<uintptr_t>(file)));
    EXPECT_THAT(log, HasSubstr(closed));
}

TEST_F(FileHooks, AReceiverHandleClosedPastCloseHandleIsForgottenWithTheLibrarysReference) {
    using NtCloseFn = LONG(WINAPI*)(HANDLE);
    // NtClose closes the handle without passing through the hooked CloseHandle, so the entry stays
    // tracked until forgetClosedHandles sweeps it.
    const auto ntClose =
        reinterpret_cast<NtCloseFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtClose")));
    ASSERT_NE(ntClose, nullptr);
    const size_t before = filehooks::trackedHandleCount();
    const uint32_t stale = filehooks::staleHandleCount();
    HANDLE file = openReceiver(0);
    HANDLE other = openReceiver(1);
    ASSERT_EQ(filehooks::trackedHandleCount(), before + 2);
    EXPECT_EQ(ntClose(file), 0);
    filehooks::forgetClosedHandles();
    EXPECT_EQ(filehooks::trackedHandleCount(), before + 1);
    // The swept entry is counted as stale.
    EXPECT_EQ(filehooks::staleHandleCount(), stale + 1);
    // The handle still open keeps its entry and its filter.
    EXPECT_EQ(firstAxis(readSync(other, report(2500, 0, 0), 64, 1)), 2000);
    CloseHandle(other);
    EXPECT_EQ(filehooks::trackedHandleCount(), before);
}

TEST_F(FileHooks, OnlyTheBytesActuallyReadAreFiltered) {
    HANDLE file = openReceiver(0);
    // Asked for 8 bytes: the sample's accelerometer (bytes 6..11) was not read.
    auto sent = report(2500, 2500, 2500);
    // Only 8 bytes are sent, so the read below returns 8 although it asks for 64.
    receiver.send(0, sent.data(), 8);
    // Prefilled with 3000 on every axis, so any byte that neither the read nor the filter wrote is
    // recognisable.
    std::vector<uint8_t> got = report(3000, 3000, 3000);
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(file, got.data(), 64, &count, nullptr));
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(firstAxis(got), 2500);  // read, but its sample is incomplete: not clamped
    int16_t secondAxis;
    std::memcpy(&secondAxis, &got[8], 2);
    EXPECT_EQ(secondAxis, 3000);  // never read, never written

    // A failed read leaves the buffer alone.
    receiver.stop();
    std::vector<uint8_t> stale = report(3000, 3000, 3000);
    EXPECT_FALSE(ReadFile(file, stale.data(), 64, &count, nullptr));
    EXPECT_EQ(firstAxis(stale), 3000);
    CloseHandle(file);
}

TEST_F(FileHooks, AnOverlappedReadIsFilteredOnceWhenItCompletes) {
    HANDLE file = openReceiver(0, true);
    std::vector<uint8_t> got(64, 0);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Nothing has been sent yet, so the overlapped read returns FALSE with ERROR_IO_PENDING.
    EXPECT_FALSE(ReadFile(file, got.data(), 64, nullptr, &ov));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    auto sent = report(2500, -2500, 100);
    receiver.send(0, sent.data(), sent.size());
    DWORD count = 0;
    // The clamp to 2000 shows up once GetOverlappedResult has waited for completion.
    ASSERT_TRUE(GetOverlappedResult(file, &ov, &count, TRUE));
    EXPECT_EQ(firstAxis(got), 2000);

    // Asked again about the same OVERLAPPED, the stale buffer is not rewritten.
    std::memcpy(got.data(), report(2600, 0, 0).data(), 64);
    ASSERT_TRUE(GetOverlappedResult(file, &ov, &count, TRUE));
    EXPECT_EQ(firstAxis(got), 2600);
    CloseHandle(ov.hEvent);
    CloseHandle(file);
}

TEST_F(FileHooks, FileTrafficOnManyThreadsWhileHooksComeAndGo) {
    std::atomic<bool> stop{false};
    std::atomic<long> operations{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)  // eight threads of the server's file traffic
        threads.emplace_back([&, t] {
            // Each thread uses its own file name, so threads never open each other's file; every
            // file is created fresh and deleted on close.
            const std::string path = tempPath("talonix-traffic" + std::to_string(t) + "-");
            char data[128] = {};
            while (!stop.load()) {
                HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_FLAG_DELETE_ON_CLOSE, nullptr);
                if (file == INVALID_HANDLE_VALUE) {
                    wrong.fetch_add(1);
                    continue;
                }
                DWORD count = 0;
                WriteFile(file, data, sizeof data, &count, nullptr);
                // Rewinds so the read returns the 128 bytes just written; a failed or short read
                // counts as wrong.
                SetFilePointer(file, 0, nullptr, FILE_BEGIN);
                if (!ReadFile(file, data, sizeof data, &count, nullptr) || count != sizeof data) wrong.fetch_add(1);
                CloseHandle(file);
                operations.fetch_add(1);
            }
        });
    HANDLE receiverFile = openReceiver(0);
    // Each round removes every hook and puts it back while the threads keep calling the hooked
    // functions, then checks that the receiver handle is still filtered.
    for (int round = 0; round < 100; ++round) {
        EXPECT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_OK);
        Sleep(1);
        EXPECT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK);
        EXPECT_EQ(firstAxis(readSync(receiverFile, report(2500, 0, 0))), 2000);
    }
    stop.store(true);
    for (auto& t : threads) t.join();
    CloseHandle(receiverFile);
    EXPECT_GT(operations.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}
