// What the SDK puts on the wire and takes from it, read by the companion's
// own request parser at the server end of a pipe in this process. Built for
// 32- and 64-bit games alike.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native/NativeRequest.h"
#include "talonix.h"
#include "shared/Win32Kit.h"

using ::testing::ElementsAreArray;

namespace {

// The server end of a pipe with the companion's settings: it records every
// message and answers handshakes whose token passes the companion's rule
// with `reply` (the companion's reply for a battery level, by default).
class RecordingPipe {
public:
    explicit RecordingPipe(std::string replyText = native::handshakeReply(87))
        : name(L"\\\\.\\pipe\\Talonix_SdkTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(counter++)),
          reply(std::move(replyText)) {
        thread = std::thread([this] { serve(); });
    }
    ~RecordingPipe() {
        stop = true;
        // Releases a ConnectNamedPipe still waiting for a client. The server
        // may be between two instances of the pipe, where there is nothing
        // to connect to yet: knock until it has ended.
        while (!finished) {
            kit::UniqueHandle(  // a client for a moment
                CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            Sleep(1);
        }
        thread.join();
    }

    const std::wstring name;

    // Waits until `count` messages have come; returns them all.
    std::vector<std::string> messages(size_t count, DWORD timeoutMs = 5000) {
        std::unique_lock<std::mutex> guard(lock);
        arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return received.size() >= count; });
        return received;
    }

private:
    void serve() {
        while (!stop) {
            const kit::UniqueHandle instance(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                                              512, 512, 1000, nullptr));
            if (!instance) break;
            const HANDLE pipe = instance.get();
            if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                char message[513];
                DWORD bytes = 0;
                while (!stop && ReadFile(pipe, message, 512, &bytes, nullptr)) {
                    std::string text(message, bytes);
                    if (native::isHandshake(text) && native::tokenAccepted(native::handshakeToken(text))) {
                        DWORD written = 0;
                        WriteFile(pipe, reply.c_str(), static_cast<DWORD>(reply.size() + 1), &written, nullptr);
                    }
                    std::lock_guard<std::mutex> guard(lock);
                    received.push_back(text);
                    arrived.notify_all();
                }
            }
            DisconnectNamedPipe(pipe);
        }
        finished = true;
    }

    static inline std::atomic<int> counter{0};
    const std::string reply;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::thread thread;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> received;
};

struct Sent {
    native::RequestKind kind;
    int32_t power, target, durationMs;
    bool operator==(const Sent&) const = default;
};

void PrintTo(const Sent& s, std::ostream* out) {
    *out << "{kind " << static_cast<int>(s.kind) << ", power " << s.power << ", target " << s.target << ", "
         << s.durationMs << " ms}";
}

Sent parsed(const std::string& message) {
    native::HapticRequest r = native::parseHapticRequest(message);
    return {r.kind, r.power, r.target, r.durationMs};
}

bool waitForBattery(talonix::Client& client, int& level) {
    for (int i = 0; i < 500; ++i) {
        if (client.batteryLevel(level) == talonix::Error::Ok) return true;
        Sleep(10);
    }
    return false;
}

// Sends a kick and waits until the library wrote it; again when a busy
// machine kept the library from writing it within its 50 ms (a late request
// is dropped and never reaches the pipe).
void kickUntilWritten(talonix::Client& client, int power, talonix::Target target) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const unsigned long dropped = client.stats().dropped_late;
        ASSERT_EQ(client.kick(power, target), talonix::Error::Ok);
        ASSERT_EQ(client.flush(5000), talonix::Error::Ok);
        if (client.stats().dropped_late == dropped) return;
    }
    FAIL() << "the kick was late five times";
}

}  // namespace

// Each target constant is the protocol's target byte: the companion's parser
// reads target constant - 1, the kind, the power and the duration back.
TEST(SdkWire, RequestsReadBackThroughTheCompanionsParser) {
    using talonix::Target;
    struct Case {
        bool kick;
        int power, ms;
        Target target;
        Sent expected;
    };
    const auto K = native::RequestKind::Kick, R = native::RequestKind::Rumble;
    const Case cases[] = {
        {true, 255, 0, Target::EveryChannel, {K, 255, 0, 0}},
        {true, 0, 0, Target::Rifles, {K, 0, 1, 0}},
        {true, 7, 0, Target::RifleButt, {K, 7, 2, 0}},
        {true, 80, 0, Target::RifleBolt, {K, 80, 3, 0}},
        {true, 100, 0, Target::Pistol1, {K, 100, 4, 0}},
        {true, 199, 0, Target::Pistol2, {K, 199, 5, 0}},
        {true, 200, 0, Target::Other, {K, 200, 6, 0}},
        {true, 254, 0, Target::Vest, {K, 254, 7, 0}},
        {false, 120, 500, Target::EveryChannel, {R, 120, 0, 500}},
        {false, 255, 1, Target::Rifles, {R, 255, 1, 1}},
        {false, 0, 9999, Target::RifleButt, {R, 0, 2, 9999}},
        {false, 33, 60, Target::RifleBolt, {R, 33, 3, 60}},
        {false, 90, 1500, Target::Pistol1, {R, 90, 4, 1500}},
        {false, 1, 10, Target::Pistol2, {R, 1, 5, 10}},
        {false, 64, 250, Target::Other, {R, 64, 6, 250}},
        {false, 90, 60, Target::Vest, {R, 90, 7, 60}},
    };
    RecordingPipe companion;
    talonix::Client client(companion.name.c_str());
    ASSERT_TRUE(client);
    std::vector<Sent> expected;
    for (const Case& c : cases) {
        // One at a time, and again when a busy machine kept the library from
        // writing it within its 50 ms: a dropped request never reaches the pipe.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const unsigned long dropped = client.stats().dropped_late;
            ASSERT_EQ(c.kick ? client.kick(c.power, c.target) : client.rumble(c.power, c.ms, c.target),
                      talonix::Error::Ok);
            ASSERT_EQ(client.flush(5000), talonix::Error::Ok);
            if (client.stats().dropped_late == dropped) break;
        }
        expected.push_back(c.expected);
    }
    std::vector<std::string> messages = companion.messages(1 + expected.size());
    ASSERT_EQ(messages.size(), 1 + expected.size());
    EXPECT_TRUE(native::isHandshake(messages[0])) << messages[0];
    std::vector<Sent> got;
    for (size_t i = 1; i < messages.size(); ++i) {
        EXPECT_TRUE(native::hasMarker(messages[i]) && !native::isHandshake(messages[i])) << messages[i];
        got.push_back(parsed(messages[i]));
    }
    EXPECT_THAT(got, ElementsAreArray(expected));
    EXPECT_EQ(client.stats().sent, expected.size());
}

// Every connection opens with a handshake whose token the companion accepts;
// the companion reads the token as a signed 32-bit number.
TEST(SdkWire, EveryConnectionOpensWithAnAcceptedToken) {
    RecordingPipe companion;
    for (int i = 0; i < 20; ++i) {
        talonix::Client client(companion.name.c_str());
        int level = 0;
        ASSERT_TRUE(waitForBattery(client, level)) << "connection " << i;
    }
    std::vector<std::string> handshakes = companion.messages(20);
    ASSERT_EQ(handshakes.size(), 20u);
    for (const std::string& message : handshakes) {
        EXPECT_TRUE(native::hasMarker(message) && native::isHandshake(message)) << message;
        EXPECT_TRUE(native::tokenAccepted(native::handshakeToken(message))) << message;
        EXPECT_EQ(std::to_string(native::handshakeToken(message)), message.substr(4)) << "fits a signed 32-bit number";
    }
}

TEST(SdkWire, BatteryLevelIsReadFromTheHandshakesReply) {
    struct Case {
        std::string reply;
        int level;  // -1: no level
    };
    const Case cases[] = {
        {native::handshakeReply(7), 7},
        {native::handshakeReply(100), 100},
        {native::handshakeReply(255), 255},
        {native::handshakeReply(0), 0},
        {"284|731904265|", -1},
        {"284|731904265|1000", -1},
        {"284|731904265|8x", -1},
        {"999|731904265|87", -1},
    };
    for (const Case& c : cases) {
        RecordingPipe companion(c.reply);
        talonix::Client client(companion.name.c_str());
        int level = -1;
        if (c.level >= 0) {
            ASSERT_TRUE(waitForBattery(client, level)) << c.reply;
            EXPECT_EQ(level, c.level) << c.reply;
        } else {
            companion.messages(1);
            Sleep(300);  // the reply, had it been taken, is read within a few milliseconds
            EXPECT_EQ(client.batteryLevel(level), talonix::Error::NoBatteryLevel) << c.reply;
            EXPECT_TRUE(client.connected());
        }
    }
}

TEST(SdkWire, ArgumentsOutsideTheProtocolAreRefusedAndNothingIsQueued) {
    RecordingPipe companion;
    talonix_client* client = nullptr;
    ASSERT_EQ(talonix_connect_pipe(&client, companion.name.c_str()), TALONIX_OK);
    const auto every = TALONIX_TARGET_EVERY_CHANNEL;
    talonix_client* unmade = client;
    struct Case {
        const char* what;
        talonix_error result;
    };
    const Case cases[] = {
        {"kick power -1", talonix_kick(client, -1, every)},
        {"kick power 256", talonix_kick(client, 256, every)},
        {"kick target 0", talonix_kick(client, 100, static_cast<talonix_target>(0))},
        {"kick target 9", talonix_kick(client, 100, static_cast<talonix_target>(9))},
        {"kick without client", talonix_kick(nullptr, 100, every)},
        {"rumble 0 ms", talonix_rumble(client, 100, 0, every)},
        {"rumble 10000 ms", talonix_rumble(client, 100, 10000, every)},
        {"rumble power 256", talonix_rumble(client, 256, 100, every)},
        {"rumble target 255", talonix_rumble(client, 100, 100, static_cast<talonix_target>(255))},
        {"battery into nowhere", talonix_battery_level(client, nullptr)},
        {"stats into nowhere", talonix_get_stats(client, nullptr)},
        {"flush without client", talonix_flush(nullptr, 0)},
        {"connect into nowhere", talonix_connect(nullptr)},
        {"connect to no name", talonix_connect_pipe(&unmade, nullptr)},
        {"connect to a name too long", talonix_connect_pipe(&unmade, std::wstring(300, L'x').c_str())},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, TALONIX_ERROR_INVALID_ARGUMENT) << c.what;
    EXPECT_EQ(unmade, nullptr);
    talonix_stats stats{};
    ASSERT_EQ(talonix_get_stats(client, &stats), TALONIX_OK);
    EXPECT_EQ(stats.requests + stats.dropped_queue_full, 0u);
    Sleep(200);
    EXPECT_EQ(companion.messages(2, 0).size(), 1u) << "the handshake and nothing else";
    talonix_close(client);
}

// With no companion the calls still return at once; every request is
// dropped, on the queue's limit or once late, and counted.
TEST(SdkWire, WithoutACompanionRequestsAreDroppedAndCounted) {
    talonix::Client client(L"\\\\.\\pipe\\Talonix_SdkTest_nobody_here");
    ASSERT_TRUE(client);
    unsigned long calls = 0, refused = 0;
    while (refused == 0 && calls < 100000) {
        ++calls;
        if (client.kick(100, talonix::Target::Rifles) == talonix::Error::QueueFull) ++refused;
    }
    EXPECT_EQ(refused, 1u) << "a full queue refuses the call";
    EXPECT_EQ(client.flush(5000), talonix::Error::Ok) << "late requests are dropped";
    talonix::Stats stats = client.stats();
    EXPECT_EQ(stats.requests + stats.dropped_queue_full, calls);
    EXPECT_EQ(stats.dropped_late, stats.requests);
    EXPECT_EQ(stats.sent, 0u);
    EXPECT_EQ(stats.connected, 0);
    int level = 0;
    EXPECT_EQ(client.batteryLevel(level), talonix::Error::NoBatteryLevel);
}

TEST(SdkClient, MovingHandsTheConnectionOver) {
    RecordingPipe companion;
    talonix::Client first(companion.name.c_str());
    talonix::Client second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(first.kick(10, talonix::Target::Vest), talonix::Error::InvalidArgument);
    int level = 0;
    ASSERT_TRUE(waitForBattery(second, level)) << "the moved client did not connect";
    kickUntilWritten(second, 10, talonix::Target::Vest);
    talonix::Client third(L"\\\\.\\pipe\\Talonix_SdkTest_nobody_here");
    third = std::move(second);
    kickUntilWritten(third, 11, talonix::Target::Vest);
    std::vector<std::string> messages = companion.messages(3);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(parsed(messages[1]).power, 10);
    EXPECT_EQ(parsed(messages[2]).power, 11);
    EXPECT_EQ(third.stats().connections, 1u);
}

TEST(SdkClient, EveryErrorAndTargetHasItsOwnName) {
    std::vector<std::string> names;
    for (int e = TALONIX_OK; e <= TALONIX_ERROR_SYSTEM; ++e)
        names.push_back(talonix_error_string(static_cast<talonix_error>(e)));
    for (int t = TALONIX_TARGET_EVERY_CHANNEL; t <= TALONIX_TARGET_VEST; ++t)
        names.push_back(talonix_target_name(static_cast<talonix_target>(t)));
    std::vector<std::string> distinct = names;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_STREQ(talonix_error_string(static_cast<talonix_error>(99)), "unknown error");
    EXPECT_STREQ(talonix::toString(talonix::Target::RifleBolt), "Rifle Bolt");
    EXPECT_STREQ(talonix_target_name(static_cast<talonix_target>(0)), "unknown target");
}
