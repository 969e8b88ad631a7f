/*
 * End-to-end checks of the companion's native game pipe, with the tests acting as game clients
 * that connect, handshake and send request text, then reading the device library outputs and the
 * log the companion reports. The fixture tests share one companion process, so its outputs and log
 * lines pile up from test to test, and each test compares against a count or size taken before it
 * acts. authorisedGame gives a connection whose handshake passed, and outputsOf isolates what one
 * request caused by following it with a fence kick on the same connection. The battery test starts
 * its own companion per case, each configured with a different battery level.
 */
#include <gmock/gmock.h>

#include <memory>
#include <random>
#include <thread>

#include "CompanionProcess.h"
#include "NativeGameClient.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The pipe name the companion serves; every client here opens it with this exact name.
const std::wstring kPipe = L"\\\\.\\pipe\\Talonix_SoftwarePipe";

// Puts a raw byte, usually a target byte, between head and tail: withByte("978x1|200|", 4,
// "|1500") gives "978x1|200|", byte 4, then "|1500".
std::string withByte(const std::string& head, char byte, const std::string& tail = "") {
    return head + std::string(1, byte) + tail;
}

// One companion for the whole suite: starting one under Wine takes a while.
class NativePipe : public ::testing::Test {
protected:
    // The companion object is made before start, so a failed start still leaves it non-null for
    // SetUp's check.
    static void SetUpTestSuite() {
        companion = std::make_unique<CompanionProcess>();
        ASSERT_TRUE(companion->start());
    }
    // close must report exit code 0, so a crash during any test of the suite shows up here.
    static void TearDownTestSuite() {
        EXPECT_EQ(companion->close(), 0);
        companion.reset();
    }
    void SetUp() override { ASSERT_TRUE(companion) << "the companion did not start"; }

    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    static std::unique_ptr<NativeGameClient> authorisedGame() {
        auto game = std::make_unique<NativeGameClient>();
        EXPECT_TRUE(game->connect(kPipe, 5000));
        EXPECT_TRUE(game->handshake(acceptedHandshakeToken(), 5000));
        return game;
    }

    // Sends `request`, then a fence kick (power 1) on the same
    // connection, and returns the outputs that came between.
    static std::vector<std::string> outputsOf(NativeGameClient& game, const std::string& request) {
        // Example: with 5 outputs before, a request that kicks once plus the fence gives 7, and
        // the slice returned is the single output at index 5.
        size_t before = companion->outputs().size();
        EXPECT_TRUE(game.send(request));
        // The fence uses power 1 and target byte 8; with "All" targeted it shows up as
        // "KickChannel(1, 0)".
        EXPECT_TRUE(game.send(NativeGameClient::kickText(1, 8)));
        EXPECT_TRUE(companion->waitFor([&] {
            std::vector<std::string> all = companion->outputs();
            return all.size() > before && all.back() == "KickChannel(1, 0)";
        }));
        std::vector<std::string> all = companion->outputs();
        // The last element is the fence itself and is dropped; a request that did nothing yields
        // an empty vector.
        return std::vector<std::string>(all.begin() + before, all.end() - 1);
    }

    static inline std::unique_ptr<CompanionProcess> companion;
};

}  // namespace

// The companion starts with the "All" channel targeted: every request that
// does something goes once to channel code 0, whatever its target. (The
// routing to named channels is covered by the companion's service tests.)
TEST_F(NativePipe, RequestsReachTheAllChannelOnceWhateverTheirTarget) {
    struct Case {
        std::string request;
        std::vector<std::string> expected;
    };
    // Target bytes 1, 2 and 9 all land on code 0, and power 999 comes out as 255 in the library
    // call.
    const Case cases[] = {
        {"978x0|255", {"KickChannel(255, 0)"}},
        {"978x1|255", {}},  // a rumble without duration
        {withByte("978x0|200|", 1), {"KickChannel(200, 0)"}},
        {withByte("978x0|200|", 2), {"KickChannel(200, 0)"}},
        {withByte("978x0|200|", 9), {"KickChannel(200, 0)"}},
        {withByte("978x1|200|", 4, "|1500"), {"RumbleChannel(200, 1.5, 0)"}},
        {"978x1|120|0500", {"RumbleChannel(120, 0.5, 0)"}},
        {"978x0|000", {"KickChannel(0, 0)"}},  // power 0 still reaches the library
        {"978x0|999", {"KickChannel(255, 0)"}},
        {"978x5|255", {}},
        // A short message right after a longer one is read on its own: a
        // rumble without duration, not the duration left over from before.
        {withByte("978x7|050|", 1, "|1500"), {}},
        {"978x1|050", {}},
    };
    // One connection runs every case in order, so the short message after the longer type-7 one
    // really follows it on the same pipe.
    std::unique_ptr<NativeGameClient> game = authorisedGame();
    for (const Case& c : cases) EXPECT_THAT(outputsOf(*game, c.request), ElementsAreArray(c.expected)) << c.request;
    // The log shows the duration text 0500 read as 0.5 seconds, matching the 1.5 from |1500 in the
    // outputs.
    EXPECT_THAT(companion->settledLog(), HasSubstr("Pipe companion : received request : 978x1|120|0500\n"
                                                   "Talonix : rumble : power = 120 ; duration = 0.500000\n"));
}

TEST_F(NativePipe, HapticRequestsNeedAValidHandshakeOnTheirOwnConnection) {
    NativeGameClient game;
    ASSERT_TRUE(game.connect(kPipe, 5000));
    // Sent before any handshake: the log proves it was read, and the loop at the end proves it
    // never kicked.
    ASSERT_TRUE(game.send("978x0|201"));
    ASSERT_TRUE(companion->waitForLog("Pipe companion : received request : 978x0|201\n"));

    // A failing token gets no reply; a valid one authorises, the next failing one withdraws it.
    ASSERT_TRUE(game.send("978x37814"));
    // No reply within 300 ms is how a failing token shows to the client.
    EXPECT_FALSE(game.receive(300));
    EXPECT_EQ(game.handshake(acceptedHandshakeToken(), 5000), "284|731904265|87");
    EXPECT_THAT(outputsOf(game, "978x0|202"), ElementsAre("KickChannel(202, 0)"));
    ASSERT_TRUE(game.send("978x12345"));
    EXPECT_FALSE(game.receive(300));
    // After the failing token withdrew authorisation, kick 203 is read but produces no output.
    ASSERT_TRUE(game.send("978x0|203"));
    ASSERT_TRUE(companion->waitForLog("Pipe companion : received request : 978x0|203\n"));
    for (const std::string& output : companion->outputs()) {
        EXPECT_EQ(output.find("KickChannel(201"), std::string::npos);
        EXPECT_EQ(output.find("KickChannel(203"), std::string::npos);
    }
}

TEST_F(NativePipe, MessagesWithoutTheMarkerAreDropped) {
    std::unique_ptr<NativeGameClient> game = authorisedGame();
    size_t invalidBefore = countOf(companion->settledLog(), "Received message validity = 0\n");
    EXPECT_THAT(outputsOf(*game, "979x0|255"), IsEmpty());
    // The explicit length 9 keeps the embedded NUL, which sits where the marker's last character
    // should be.
    EXPECT_THAT(outputsOf(*game, std::string("97\0x0|255", 9)), IsEmpty());
    // Each dropped message logs the validity line once, so the count grows by exactly two.
    EXPECT_EQ(countOf(companion->settledLog(), "Received message validity = 0\n"), invalidBefore + 2);
}

TEST_F(NativePipe, ConnectionsAndDisconnectionsAreLogged) {
    std::string before = companion->settledLog();
    {
        NativeGameClient game;
        ASSERT_TRUE(game.connect(kPipe, 5000));
        // The client leaves at the end of the block; 109 is ERROR_BROKEN_PIPE, what the server's
        // read sees then.
        ASSERT_TRUE(game.send("978x0|255"));
    }
    ASSERT_TRUE(companion->waitFor([&] {
        return countOf(companion->log(), "Pipe companion : InstanceThread: client disconnected, GLE=109.\n") >
               countOf(before, "Pipe companion : InstanceThread: client disconnected, GLE=109.\n");
    }));
    // Once a client leaves, the server logs another wait for a connection, so the count must grow
    // past the earlier one.
    EXPECT_GT(countOf(companion->settledLog(),
                      "\nPipe companion : Pipe Server: Main thread awaiting client connection on "
                      "\\\\.\\pipe\\Talonix_SoftwarePipe\n"),
              countOf(before, "awaiting client connection"));
}

TEST_F(NativePipe, OversizeMessageEndsOnlyItsOwnConnection) {
    std::unique_ptr<NativeGameClient> bystander = authorisedGame();
    std::unique_ptr<NativeGameClient> game = authorisedGame();
    // Ten header bytes plus 600 'a' exceed what the server reads at once; 234 is ERROR_MORE_DATA.
    game->send("978x0|255|" + std::string(600, 'a'));  // may fail: the server drops the connection
    ASSERT_TRUE(companion->waitForLog("Pipe companion : InstanceThread ReadFile failed, GLE=234.\n"));
    EXPECT_FALSE(game->receive(2000));  // the server has closed this connection
    // The bystander's separate connection must still deliver its kick of 33.
    EXPECT_THAT(outputsOf(*bystander, withByte("978x0|033|", 3)), ElementsAre("KickChannel(33, 0)"));
}

TEST_F(NativePipe, GarbageFloodsAndAbruptDisconnectsNeverDisturbOtherGames) {
    std::unique_ptr<NativeGameClient> game = authorisedGame();
    std::atomic<bool> stop{false};
    std::thread flooder([&] {
        // Fixed seed 7 makes the junk repeatable: up to 400 messages of 1 to 512 random bytes on
        // an unauthorised connection.
        std::mt19937 random(7);
        NativeGameClient noisy;
        if (!noisy.connect(kPipe, 5000)) return;
        for (int i = 0; i < 400 && !stop; ++i) {
            std::string junk(1 + random() % 512, '\0');
            for (char& c : junk) c = static_cast<char>(random());
            noisy.send(junk);
        }
    });
    std::thread quitter([&] {
        for (int i = 0; i < 20 && !stop; ++i) {
            NativeGameClient rude;
            if (!rude.connect(kPipe, 5000)) continue;
            // Each rude client sends an oversize message and a cut-short kick, then closes as it
            // leaves scope.
            rude.send(std::string(700, 'x'));  // longer than a message may be, then gone
            rude.send("978x0|2");
        }
    });
    size_t before = companion->outputs().size();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(game->send(withByte("978x0|077|", 8)));
    // All 50 kicks of 77 must arrive within 30 s despite the noise; the vector is copied on each
    // poll.
    bool allArrived = companion->waitFor(
        [&] {
            std::vector<std::string> all = companion->outputs();
            return std::count(all.begin() + before, all.end(), "KickChannel(77, 0)") == 50;
        },
        30000);
    // stop is set before join so that both threads end early instead of finishing every loop.
    stop = true;
    flooder.join();
    quitter.join();
    EXPECT_TRUE(allArrived);
}

TEST_F(NativePipe, AThousandConnectionsLeaveTheHandleCountFlat) {
    auto cycles = [](int n) {
        for (int i = 0; i < n; ++i) {
            NativeGameClient game;
            ASSERT_TRUE(game.connect(kPipe, 5000)) << "cycle " << i;
            ASSERT_TRUE(game.send("978x0|000|\x09"));
        }
    };
    auto settledHandleCount = [] {
        Sleep(1000);  // let the last instance threads end
        return openHandleCount(GetProcessId(companion->process()));
    };
    // Fifty warm-up cycles come first, so handles opened only once end up in the baseline, not in
    // the growth.
    cycles(50);
    size_t before = settledHandleCount();
    cycles(1000);
    size_t after = settledHandleCount();
    RecordProperty("handles_before", static_cast<int>(before));
    RecordProperty("handles_after", static_cast<int>(after));
    EXPECT_GT(before, 10u) << "the handle count cannot be read";
    // A thousand further cycles may add at most 10 handles; the two counts also go to the test
    // report.
    EXPECT_LE(after, before + 10) << "before " << before << ", after " << after;
}

TEST(NativePipeBattery, HandshakeReplyCarriesTheLowEightBitsOfTheBatteryLevel) {
    struct Case {
        int battery;
        std::string reply;
    };
    // The reply ends in a NUL byte: 14 header characters plus "7" and NUL give 16, "100" and NUL
    // give 18; 263 & 0xFF is 7, so it matches the reply for 7.
    for (const Case& c :
         {Case{7, std::string("284|731904265|7\0", 16)}, Case{100, std::string("284|731904265|100\0", 18)},
          Case{263, std::string("284|731904265|7\0", 16)}}) {
        // Each case sets the companion's battery through its configuration text, so it needs a
        // companion of its own.
        CompanionProcess companion("research_interval_ms 0\nbattery " + std::to_string(c.battery) + "\n");
        ASSERT_TRUE(companion.start());
        NativeGameClient game;
        ASSERT_TRUE(game.connect(kPipe, 5000));
        ASSERT_TRUE(game.send(NativeGameClient::handshakeText(acceptedHandshakeToken())));
        EXPECT_EQ(game.receive(5000), c.reply);
        // The reply's two lines, in this order; a line of another thread
        // (the window's, say) may come between them.
        const std::string sent = std::to_string(c.battery & 0xFF);
        const std::string level = "battery level : read = " + sent + " ; sent = " + sent + "\n";
        // cbWritten must equal the reply size, trailing NUL included.
        const std::string written = "cbWritten=" + std::to_string(c.reply.size()) + "\n";
        EXPECT_TRUE(companion.waitFor([&] {
            const std::string log = companion.log();
            const size_t at = log.find(level);
            return at != std::string::npos && log.find(written, at + level.size()) != std::string::npos;
        })) << companion.log();
        EXPECT_EQ(companion.close(), 0);
    }
}
