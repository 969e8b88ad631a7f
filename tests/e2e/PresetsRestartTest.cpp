#include <gmock/gmock.h>

#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "PresetText.h"

using ::testing::ElementsAre;

namespace {

const std::wstring kPipe = L"\\\\.\\pipe\\Talonix_SoftwarePipe";

void kick(NativeGameClient& game, int power) {
    ASSERT_TRUE(game.connect(kPipe, 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    ASSERT_TRUE(game.send(NativeGameClient::kickText(power)));
}

}  // namespace

// A full restart cycle: "last" is applied at start, the "All" channel is
// targeted, and closing stores the state as the new last line.
TEST(PresetsRestart, LastIsAppliedAtStartAndStoredAtExit) {
    PresetText defaults{"default"};
    PresetText last{"last"};
    last.channels[6].nativeKickPowerCoef = 50;  // the "All" channel
    last.channels[2].kickThreshold = 33;
    last.knucklesFixEnabled = 1;
    last.freezeDuration = 25;
    last.acceleroMaxRaw = 6 * 409.6f;  // 0.6 G: "2457.600098"
    CompanionProcess companion;
    companion.writeProgramFile(L"Profils.txt", defaults.line() + "\r\n" + last.line());
    ASSERT_TRUE(companion.start());

    NativeGameClient game;
    kick(game, 200);
    ASSERT_TRUE(companion.waitForOutputs(1));
    EXPECT_THAT(companion.outputs(), ElementsAre("KickChannel(100, 0)"));  // All's 50 %
    EXPECT_EQ(companion.close(), 0);

    EXPECT_EQ(companion.readProgramFile(L"Profils.txt"), defaults.line() + "\r\n" + last.line());
    EXPECT_NE(last.line().find(" 1 25 2457.600098"), std::string::npos);
}

TEST(PresetsRestart, WithoutAFileTheFirstExitWritesLast) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    EXPECT_EQ(companion.close(), 0);
    PresetText last{"last"};
    // Every channel holds the start values; a channel nobody touched stores matching pairs.
    EXPECT_EQ(companion.readProgramFile(L"Profils.txt"), last.line());
}

TEST(PresetsRestart, EndingTheWindowsSessionSavesLastAndStopsEveryRumble) {
    CompanionProcess companion;
    PresetText last{"last"};
    last.channels[6].nativeRumblePowerCoef = 150;
    companion.writeProgramFile(L"Profils.txt", last.line());
    ASSERT_TRUE(companion.start());
    SendMessageW(companion.window(), WM_QUERYENDSESSION, 0, 0);
    SendMessageW(companion.window(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(companion.readProgramFile(L"Profils.txt"), last.line());
    EXPECT_THAT(companion.outputs(), ElementsAre("Rumble(0, 0.0)"));
    // Windows ends the process itself after that.
    TerminateProcess(companion.process(), 0);
}
