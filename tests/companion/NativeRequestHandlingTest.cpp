/*
 * Tests how the native-games redirection handles a single request read from a pipe. Haptic
 * requests become KickChannel or RumbleChannel calls on output channels, handshakes are answered
 * over the pipe, and bad or unauthorised requests are refused. Each test gets its own named pipe
 * pair: the server end goes to handleRequest and the client end reads any reply. The CompanionTest
 * base records calls and log text, and outputs() keeps only the kick and rumble calls from the
 * recorded calls.
 */
#include <gmock/gmock.h>
#include <windows.h>

#include "CompanionTestSupport.h"
#include "NativeGameClient.h"
#include "devices/OutputChannel.h"
#include "native/NativeGamesRedirection.h"
#include "shared/Win32Kit.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// A private pipe pair: the server end goes to handleRequest, the client end
// reads the replies.
class PipePair {
public:
    // The process id and counter make each pipe name unique, so pipes from earlier fixtures do not
    // clash. The pipe has one instance with 512-byte buffers. The client connects first, so
    // ConnectNamedPipe does not block; it then reports the pipe as already connected, and its
    // result is ignored.
    PipePair() {
        name = L"\\\\.\\pipe\\talonix-handling-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(counter++);
        serverEnd.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1,
                                         512, 512, 1000, nullptr));
        server = serverEnd.get();
        client.connect(name, 2000);
        ConnectNamedPipe(server, nullptr);
    }
    // serverEnd owns the handle and server is the raw value passed to handleRequest.
    kit::UniqueHandle serverEnd;
    HANDLE server;
    NativeGameClient client;

private:
    std::wstring name;
    static inline int counter = 0;
};

class NativeHandlingTest : public CompanionTest {
protected:
    // The config is set before the base SetUp so it is in place when setup runs. "battery 87" is
    // the level the handshake test expects back.
    void SetUp() override {
        useConfig("battery 87\nresearch_interval_ms 0\n");
        CompanionTest::SetUp();
        InitRifle();
    }

    bool handle(const std::string& text, bool authorised = true) {
        return nativeGamesRedirection().handleRequest(pipes.server, text.c_str(), authorised);
    }

    // Each call is cut after its first ')', dropping anything that follows.
    std::vector<std::string> outputs() const {
        std::vector<std::string> out;
        for (const std::string& call : calls()) {
            if (call.rfind("KickChannel", 0) == 0 || call.rfind("RumbleChannel", 0) == 0)
                out.push_back(call.substr(0, call.find(')') + 1));
        }
        return out;
    }

    PipePair pipes;
};

// Puts one raw byte, not a digit character, between the request head and an optional tail.
std::string targeted(const std::string& head, char byte, const std::string& tail = "") {
    return head + std::string(1, byte) + tail;
}

}  // namespace

TEST_F(NativeHandlingTest, NamedChannelTargetedRoutesByTarget) {
    struct Case {
        std::string request;
        std::vector<std::string> expected;
    };
    // As these expectations show, an untargeted kick reaches channels 2 and 3, and an untargeted
    // rumble without a duration does nothing. Target bytes 1, 2, 6 and 8 select channels 2–7, 2–3,
    // 5 and 7, and byte 9 selects none. The duration is given in thousandths, so 0250 gives 0.25.
    const Case cases[] = {
        {"978x0|255", {"KickChannel(255, 2)", "KickChannel(255, 3)"}},  // form A: both rifles
        {"978x1|255", {}},                                              // form A rumble: no duration
        {targeted("978x0|100|", 1),
         {"KickChannel(100, 2)", "KickChannel(100, 3)", "KickChannel(100, 4)", "KickChannel(100, 5)",
          "KickChannel(100, 6)", "KickChannel(100, 7)"}},
        {targeted("978x0|100|", 2), {"KickChannel(100, 2)", "KickChannel(100, 3)"}},
        {targeted("978x0|100|", 6), {"KickChannel(100, 5)"}},
        {targeted("978x0|100|", 9), {}},
        {targeted("978x1|050|", 8, "|0250"), {"RumbleChannel(50, 0.25, 7)"}},
        {"978x1|120|0500",
         {"RumbleChannel(120, 0.5, 2)", "RumbleChannel(120, 0.5, 3)", "RumbleChannel(120, 0.5, 4)",
          "RumbleChannel(120, 0.5, 5)", "RumbleChannel(120, 0.5, 6)", "RumbleChannel(120, 0.5, 7)"}},
        {"978x7|255", {}},  // unknown kind
    };
    // Only the calls added by this request are compared, so cases do not see one another's output.
    // handle returns true even when a request produces no call.
    for (const Case& c : cases) {
        size_t before = outputs().size();
        EXPECT_TRUE(handle(c.request));
        std::vector<std::string> all = outputs();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), c.expected) << c.request;
    }
}

// The expectations report slot s as channel s+2. For outputChannel(1) the power is 200 × 150% =
// 300, held at 255, and the duration is 1500 × 50% = 750, giving 0.75.
TEST_F(NativeHandlingTest, ChannelMultipliersAndNativeFlag) {
    OutputChannel& bolt = outputChannel(1);
    bolt.nativeRumblePowerCoef = 150;
    bolt.nativeDurationCoef = 50;
    EXPECT_TRUE(handle(targeted("978x1|200|", 4, "|1500")));
    EXPECT_THAT(outputs(), ElementsAre("RumbleChannel(255, 0.75, 3)"));

    // With slot 3 disabled, channel 5 is missing from the list. Slot 0's 50% kick coefficient
    // turns 201 into 100 on channel 2, while the others keep 201.
    outputChannel(3).setNativeEnabled(false);  // "Pistol 2" stops taking native requests
    outputChannel(0).nativeKickPowerCoef = 50;
    EXPECT_TRUE(handle(targeted("978x0|201|", 1)));
    EXPECT_THAT(outputs(), ElementsAre("RumbleChannel(255, 0.75, 3)", "KickChannel(100, 2)", "KickChannel(201, 3)",
                                       "KickChannel(201, 4)", "KickChannel(201, 6)", "KickChannel(201, 7)"));
}

TEST_F(NativeHandlingTest, AllTargetedSendsEveryRequestOnceToChannelZero) {
    // With slot 0 targeted, every request goes once to channel 0, whatever its target byte or
    // form.
    selectTargetedChannel(0);
    for (const std::string& request :
         {targeted("978x0|100|", 9), std::string("978x0|090"), targeted("978x1|080|", 3, "|0100")})
        EXPECT_TRUE(handle(request));
    EXPECT_THAT(outputs(), ElementsAre("KickChannel(100, 0)", "KickChannel(90, 0)", "RumbleChannel(80, 0.1, 0)"));
}

TEST_F(NativeHandlingTest, HapticRequestsNeedAnAuthorisedConnection) {
    // Without authorisation, a haptic request returns false and produces no output.
    EXPECT_FALSE(handle("978x0|255", false));
    EXPECT_THAT(outputs(), IsEmpty());
}

TEST_F(NativeHandlingTest, HandshakeRepliesWithTheBatteryLevel) {
    // A handshake is answered even on an unauthorised connection. The 17-byte reply includes its
    // trailing NUL, matching cbWritten=17, and ends with the configured battery level 87.
    EXPECT_TRUE(handle(NativeGameClient::handshakeText(acceptedHandshakeToken()), false));
    std::optional<std::string> reply = pipes.client.receive(2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::string("284|731904265|87\0", 17));
    EXPECT_EQ(companionLog(),
              "Pipe companion : received request : 978x37813\n"
              "battery level : read = 87 ; sent = 87\n"
              "cbWritten=17\n");
}

TEST_F(NativeHandlingTest, FailingHandshakesGetNoReplyAndDeauthorise) {
    // 9 + 503 = 512 bytes with no NUL, filling the pipe's whole buffer size. Each of these
    // requests returns false, and afterwards the client receives nothing within 100 ms.
    std::string unterminated = "978x37813" + std::string(512 - 9, '0');  // no NUL within 512 bytes
    for (const std::string& request :
         {std::string("978x1"), std::string("978x37814"), std::string("978xabc"), std::string("978"), unterminated})
        EXPECT_FALSE(handle(request, true)) << request.substr(0, 12);
    EXPECT_FALSE(pipes.client.receive(100));
}

TEST_F(NativeHandlingTest, InstanceThreadWithoutAPipeSaysSoAndEnds) {
    // A null pipe only logs the failure and returns.
    nativeGamesRedirection().serveClient(nullptr);
    EXPECT_EQ(companionLog(),
              "\nPipe companion : ERROR - Pipe Server Failure:\n"
              "Pipe companion :    InstanceThread got an unexpected NULL value in lpvParam.\n"
              "Pipe companion :    InstanceThread exitting.\n");
}
