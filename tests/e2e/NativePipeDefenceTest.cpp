// The native pipe among other programs: who may open it, a program that
// holds its name first, clients that connect and never authorise, and
// messages that used to end a connection or keep its thread alive.
#include <gmock/gmock.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "CompanionProcess.h"
#include "NativeGameClient.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

const std::wstring kPipe = L"\\\\.\\pipe\\Talonix_SoftwarePipe";
constexpr int kPipeStatusLine = 1741;  // the "NATIVE GAME CUSTOMIZATION" page's status line
constexpr size_t kMaxConnections = 32;

std::wstring sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"?";
    std::wstring out = text;
    LocalFree(text);
    return out;
}

std::wstring ourUserSid() {
    kit::UniqueHandle token;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put());
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD length = 0;
    GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &length);
    return sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

// "A:<sid>" per entry of the pipe's access list, as a client of it reads it.
std::vector<std::wstring> pipeAccessEntries(HANDLE pipe) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<std::wstring> entries;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return {L"unreadable"};
    if (!dacl) entries.push_back(L"no access list: everybody");
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            entries.push_back(L"A:" + sidText(&ace->SidStart));
        } else {
            entries.push_back(L"type " + std::to_wstring(header->AceType));
        }
    }
    LocalFree(descriptor);
    return entries;
}

// A client handle of our own, waiting while the server is between two
// instances; INVALID_HANDLE_VALUE when none comes.
HANDLE openPipe(DWORD access) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE pipe = CreateFileW(kPipe.c_str(), access, 0, nullptr, OPEN_EXISTING,
                                  SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return pipe;
        WaitNamedPipeW(kPipe.c_str(), 100);
    }
    return INVALID_HANDLE_VALUE;
}

std::wstring statusLine(const CompanionProcess& companion) {
    wchar_t text[200] = L"";
    GetWindowTextW(GetDlgItem(companion.window(), kPipeStatusLine), text, 200);
    return text;
}

bool waitForStatus(const CompanionProcess& companion, const std::wstring& expected, DWORD timeoutMs = 10000) {
    return companion.waitFor([&] { return statusLine(companion) == expected; }, timeoutMs);
}

// Waits until the process runs at most `most` threads; the count seen last.
size_t threadsSettleTo(const CompanionProcess& companion, size_t most, DWORD timeoutMs) {
    size_t count = 0;
    companion.waitFor([&] { return (count = threadCount(GetProcessId(companion.process()))) <= most; }, timeoutMs);
    return count;
}

class NativePipeDefence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        companion = std::make_unique<CompanionProcess>();
        ASSERT_TRUE(companion->start());
    }
    static void TearDownTestSuite() {
        EXPECT_EQ(companion->close(), 0);
        companion.reset();
    }
    void SetUp() override { ASSERT_TRUE(companion) << "the companion did not start"; }

    static std::unique_ptr<NativeGameClient> authorisedGame() {
        auto game = std::make_unique<NativeGameClient>();
        EXPECT_TRUE(game->connect(kPipe, 5000));
        EXPECT_TRUE(game->handshake(acceptedHandshakeToken(), 5000));
        return game;
    }

    // A kick of `power` on `game`'s connection reaches the device library.
    static bool kicks(NativeGameClient& game, int power) {
        const std::string expected = "KickChannel(" + std::to_string(power) + ", 0)";
        return game.send(NativeGameClient::kickText(power, 3)) && companion->waitFor([&] {
            std::vector<std::string> all = companion->outputs();
            return std::find(all.begin(), all.end(), expected) != all.end();
        });
    }

    static inline std::unique_ptr<CompanionProcess> companion;
};

}  // namespace

TEST_F(NativePipeDefence, OnlyTheUserAndSystemMayOpenThePipe) {
    const kit::UniqueHandle pipe(openPipe(GENERIC_READ | GENERIC_WRITE | READ_CONTROL));
    ASSERT_TRUE(pipe) << GetLastError();
    EXPECT_THAT(pipeAccessEntries(pipe.get()), UnorderedElementsAre(L"A:S-1-5-18", L"A:" + ourUserSid()));
}

TEST_F(NativePipeDefence, AZeroLengthMessageIsIgnoredAndTheConnectionGoesOn) {
    std::unique_ptr<NativeGameClient> game = authorisedGame();
    ASSERT_TRUE(game->send(""));
    EXPECT_TRUE(companion->waitForLog("Pipe companion : empty message ignored.\n"));
    EXPECT_TRUE(kicks(*game, 41));
}

// Connections that never write take no more than the bound of threads;
// the newest takes the place of the oldest one that has not authorised,
// never that of an authorised game, and a game connecting afterwards is
// served at once.
TEST_F(NativePipeDefence, SilentConnectionsAreBoundedAndNeverLockAGameOut) {
    std::unique_ptr<NativeGameClient> earlyGame = authorisedGame();
    const DWORD companionId = GetProcessId(companion->process());
    Sleep(500);
    const size_t before = threadCount(companionId);
    ASSERT_GT(before, 2u) << "the thread count cannot be read";
    std::vector<std::unique_ptr<NativeGameClient>> silent;
    for (int i = 0; i < 100; ++i) {
        silent.push_back(std::make_unique<NativeGameClient>());
        ASSERT_TRUE(silent.back()->connect(kPipe, 5000)) << "connection " << i;
    }
    const size_t held = threadsSettleTo(*companion, before + kMaxConnections, 3000);
    EXPECT_LE(held, before + kMaxConnections) << "threads before " << before;
    EXPECT_TRUE(
        companion->waitForLog("Pipe companion : 32 connections: the oldest one that has not authorised is "
                              "closed for a new one.\n"));

    const LONGLONG start = counterNow();
    NativeGameClient lateGame;
    ASSERT_TRUE(lateGame.connect(kPipe, 5000));
    EXPECT_TRUE(lateGame.handshake(acceptedHandshakeToken(), 1000));
    EXPECT_LT(counterMs(counterNow() - start), 1000.0);
    EXPECT_TRUE(kicks(lateGame, 42));
    EXPECT_TRUE(kicks(*earlyGame, 43));
    // The oldest silent connections were closed for the newer ones.
    EXPECT_FALSE(silent.front()->send("978x0|044|\x03"));
}

TEST_F(NativePipeDefence, AConnectionWithoutAPassingHandshakeIsClosedAfterTenSeconds) {
    const std::string closed =
        "Pipe companion : InstanceThread: no passing handshake within 10 s, connection closed.\n";
    const size_t closedBefore = countOf(companion->settledLog(), closed);
    std::unique_ptr<NativeGameClient> idleGame = authorisedGame();
    NativeGameClient silent, failing;
    ASSERT_TRUE(silent.connect(kPipe, 5000));
    ASSERT_TRUE(failing.connect(kPipe, 5000));
    ASSERT_TRUE(failing.send("978x12345"));  // a handshake that fails
    Sleep(8000);
    EXPECT_TRUE(silent.send("979"));  // still open before the ten seconds
    Sleep(3500);
    EXPECT_FALSE(silent.send("978x0|045|\x03"));
    EXPECT_FALSE(failing.send("978x0|045|\x03"));
    EXPECT_EQ(countOf(companion->settledLog(), closed), closedBefore + 2);
    EXPECT_TRUE(kicks(*idleGame, 46)) << "an authorised game may stay idle";
}

// Authorised games keep their places: with every place taken by one, a new
// connection is refused, until a game leaves.
TEST_F(NativePipeDefence, WithEveryPlaceTakenByAGameANewConnectionIsRefused) {
    ASSERT_TRUE(waitForStatus(*companion, L"Native games: ready, 0 connected")) << statusLine(*companion);
    std::vector<std::unique_ptr<NativeGameClient>> games;
    for (size_t i = 0; i < kMaxConnections; ++i) games.push_back(authorisedGame());
    ASSERT_TRUE(waitForStatus(*companion, L"Native games: ready, 32 connected")) << statusLine(*companion);

    NativeGameClient refused;
    ASSERT_TRUE(refused.connect(kPipe, 5000));
    EXPECT_TRUE(companion->waitForLog("Pipe companion : 32 games are connected: connection refused.\n"));
    EXPECT_FALSE(refused.handshake(acceptedHandshakeToken(), 1000));
    for (auto& game : games) EXPECT_TRUE(game->send(NativeGameClient::kickText(48, 3)));

    games.pop_back();
    ASSERT_TRUE(waitForStatus(*companion, L"Native games: ready, 31 connected")) << statusLine(*companion);
    NativeGameClient next;
    ASSERT_TRUE(next.connect(kPipe, 5000));
    EXPECT_TRUE(next.handshake(acceptedHandshakeToken(), 5000));
}

TEST_F(NativePipeDefence, TheStatusLineCountsTheConnectedGames) {
    ASSERT_TRUE(waitForStatus(*companion, L"Native games: ready, 0 connected")) << statusLine(*companion);
    {
        std::unique_ptr<NativeGameClient> first = authorisedGame();
        std::unique_ptr<NativeGameClient> second = authorisedGame();
        NativeGameClient notAGame;
        ASSERT_TRUE(notAGame.connect(kPipe, 5000));
        EXPECT_TRUE(waitForStatus(*companion, L"Native games: ready, 2 connected")) << statusLine(*companion);
    }
    EXPECT_TRUE(waitForStatus(*companion, L"Native games: ready, 0 connected")) << statusLine(*companion);
}

// Another program made the pipe first: the companion says so (with the
// program's process id), keeps trying, and serves the games once the name
// is free again.
TEST(NativePipeHeld, AProgramHoldingTheNameIsShownAndTheNameTakenBackOnceFree) {
    ASSERT_FALSE(companionPipeServed()) << "another companion serves the pipe";
    std::vector<kit::UniqueHandle> squatter;
    for (int i = 0; i < 3; ++i)
        squatter.emplace_back(CreateNamedPipeW(kPipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_WAIT,
                                               PIPE_UNLIMITED_INSTANCES, 512, 512, 1000, nullptr));
    ASSERT_TRUE(squatter.front());
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    const std::string pid = std::to_string(GetCurrentProcessId());
    EXPECT_TRUE(companion.waitForLog("Pipe companion : the pipe is held by another program (process " + pid +
                                     "): trying again until it is free.\n"));
    EXPECT_TRUE(waitForStatus(companion, L"Native games: the pipe is held by another program (process " +
                                             std::wstring(pid.begin(), pid.end()) + L")"))
        << statusLine(companion);

    squatter.clear();
    EXPECT_TRUE(companion.waitForLog("Pipe companion : the pipe is free again: native games are served.\n", 15000));
    EXPECT_TRUE(waitForStatus(companion, L"Native games: ready, 0 connected")) << statusLine(companion);
    NativeGameClient game;
    ASSERT_TRUE(game.connect(kPipe, 5000));
    ULONG server = 0;
    // GetNamedPipeServerProcessId wants the client's own handle: a fresh one.
    const kit::UniqueHandle probe(openPipe(GENERIC_READ));
    ASSERT_TRUE(probe);
    EXPECT_TRUE(GetNamedPipeServerProcessId(probe.get(), &server));
    EXPECT_EQ(server, GetProcessId(companion.process()));
    EXPECT_EQ(game.handshake(acceptedHandshakeToken(), 5000), "284|731904265|87");
    EXPECT_EQ(companion.close(), 0);
}

// On the way out (here: Windows ending the session, after which the
// process lives on until Windows ends it) no channel takes native requests;
// a client that leaves then is still noticed, and its thread ends.
TEST(NativePipeClosing, ClientsLeavingWhileNoChannelTakesRequestsEndTheirThreads) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    DWORD_PTR unused = 0;
    ASSERT_TRUE(SendMessageTimeoutW(companion.window(), WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 5000, &unused));
    const std::string left = "Pipe companion : InstanceThread: client disconnected, GLE=109.\n";
    const size_t before = countOf(companion.settledLog(), left);
    {
        // Held a moment: a client gone before the companion took its
        // connection leaves no line.
        NativeGameClient clients[3];
        for (NativeGameClient& client : clients) {
            ASSERT_TRUE(client.connect(kPipe, 5000));
            ASSERT_TRUE(client.send("978x0|047|\x03"));
        }
        Sleep(1000);
    }
    EXPECT_TRUE(companion.waitFor([&] { return countOf(companion.log(), left) == before + 3; }, 5000))
        << companion.settledLog();
    EXPECT_THAT(companion.outputs(), ::testing::Not(::testing::Contains(HasSubstr("KickChannel(47"))));
    companion.close();
}
