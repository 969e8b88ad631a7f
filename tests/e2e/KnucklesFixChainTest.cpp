// The knuckles fix across both deliverables: a native game kicks through
// the companion, and the tracking driver's receiver reads inside the VR
// server emulation (the x86_64 host with the hook library) freeze and thaw.

#include <gmock/gmock.h>

#include <cstdio>
#include <sstream>

#include "CompanionProcess.h"
#include "Files.h"
#include "NativeGameClient.h"
#include "PresetText.h"
#include "ProgramRun.h"
#include "shared/KnucklesFixSettings.h"
#include "shared/SharedMemory.h"

namespace {

double nowMs() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// When the host reported `event` ("frozen"/"thawed"): the time of the read
// that saw it and how long after the read before, all in ms.
struct Seen {
    double at;
    double sinceReadBefore;
};
std::vector<Seen> times(const std::string& output, const std::string& event) {
    std::vector<Seen> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        Seen seen{};
        if (line.rfind(event + " at ", 0) == 0 &&
            std::sscanf(line.c_str() + event.size() + 4, "%lf ms, %lf", &seen.at, &seen.sinceReadBefore) == 2)
            found.push_back(seen);
    }
    return found;
}

}  // namespace

TEST(KnucklesFixChain, ANativeKickFreezesTheServersReceiverReadsForTheFreezeDuration) {
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring root = std::wstring(temp) + L"talonix-chain-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root.c_str(), nullptr);

    ChildProcess host;
    ASSERT_TRUE(host.start(serverHostPath(), L"--root \"" + root + L"\" chain 20000")) << "x86_64 build missing?";
    ASSERT_TRUE(host.waitForOutput("ready", 15000)) << host.output();

    // Started after the server, the companion's record (fix on, 40 ms base)
    // is what the library mirrors.
    CompanionProcess companion;
    PresetText last{"last"};
    last.knucklesFixEnabled = 1;
    last.freezeDuration = 40;
    companion.writeProgramFile(L"Profils.txt", last.line());
    ASSERT_TRUE(companion.start());
    NativeGameClient game;
    ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    // The library applies the companion's record (fix on) before the kick.
    ASSERT_TRUE(companion.waitFor(
        [] {
            KnucklesFixSettings applied{};
            return readExistingSection(kKnucklesFixAppliedSection, &applied, sizeof applied) && applied.enabled == 1;
        },
        10000))
        << host.output();

    const double kickedAt = nowMs();
    ASSERT_TRUE(game.send("978x0|255"));
    ASSERT_EQ(host.finish(20000), 0) << host.output();
    const std::string output = host.output();
    companion.close();
    removeTree(root);

    const auto frozen = times(output, "frozen");
    const auto thawed = times(output, "thawed");
    ASSERT_EQ(frozen.size(), 1u) << output;
    ASSERT_EQ(thawed.size(), 1u) << output;
    const Seen freeze = frozen[0], thaw = thawed[0];
    std::printf("freeze seen %.2f ms after the kick, held %.1f ms (reads %.2f and %.2f ms apart)\n",
                freeze.at - kickedAt, thaw.at - freeze.at, freeze.sinceReadBefore, thaw.sinceReadBefore);
    // Each change happened between the read that saw it and the read
    // before: the host's own scheduling widens what is measured, never what
    // the library did. Published within about a millisecond, mirrored every
    // 10 ms; Wine's scheduling gets some slack.
    EXPECT_GT(freeze.at, kickedAt);
    EXPECT_LT(freeze.at - freeze.sinceReadBefore - kickedAt, 30.0) << output;
    // 40 ms + 255 / 2.5. Never much shorter; a thaw may come late when
    // Wine keeps the companion's timer or the library's mirror thread
    // waiting, as in the companion's own freeze test.
    EXPECT_LE(thaw.at - thaw.sinceReadBefore - freeze.at, 250.0) << output;
    EXPECT_GE(thaw.at - (freeze.at - freeze.sinceReadBefore), 142.0 - 25.0) << output;
}
