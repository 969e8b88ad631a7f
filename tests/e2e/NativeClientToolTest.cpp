#include <gmock/gmock.h>

#include "CompanionProcess.h"
#include "ProgramRun.h"

using ::testing::HasSubstr;

namespace {

ProgramRun runTool(const std::wstring& arguments) {
    return runProgram(distPath(L"tools/talonix-native-client.exe"), arguments);
}

}  // namespace

TEST(NativeClientTool, HelpDescribesTheCommands) {
    ProgramRun run = runTool(L"--help");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.output, HasSubstr("Usage: talonix-native-client"));
    EXPECT_THAT(run.output, HasSubstr("Token rule"));
    EXPECT_EQ(runTool(L"bogus").exitCode, 2);
}

// Kicks, rumbles and the battery through the SDK's connection; raw bytes on
// a connection of their own, which a raw handshake authorises.
TEST(NativeClientTool, DrivesTheCompanionLikeANativeGame) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    ProgramRun run = runTool(
        L"battery kick 255 3 rumble 120 500 5 raw \"39 37 38 78 30 7c 30 36 31\" handshake "
        L"raw \"39 37 38 78 30 7c 30 36 30\" handshake 5");
    EXPECT_THAT(run.output, HasSubstr("battery level: 87\r\n"));
    EXPECT_THAT(run.output, HasSubstr("kick 255 on Rifle Butt (target byte 3): sent\r\n"));
    EXPECT_THAT(run.output, HasSubstr("rumble 120 for 500 ms on Pistol 1 (target byte 5): sent\r\n"));
    EXPECT_THAT(run.output, HasSubstr("sent 9 bytes: 978x0|061\r\n"));
    EXPECT_THAT(run.output, HasSubstr("reply 17 bytes: 284|731904265|87\\x00\r\n"));
    EXPECT_THAT(run.output, HasSubstr("no reply"));
    EXPECT_EQ(run.exitCode, 3);  // the last handshake's token fails: no reply
    EXPECT_TRUE(companion.waitForOutputs(3));
    // The raw kick before the raw handshake is refused: that connection was not authorised.
    EXPECT_THAT(companion.outputs(),
                testing::ElementsAre("KickChannel(255, 0)", "RumbleChannel(120, 0.5, 0)", "KickChannel(60, 0)"));
    EXPECT_EQ(runTool(L"--pipe \\\\.\\pipe\\nobody-here --timeout 200 handshake").exitCode, 1);
    EXPECT_EQ(runTool(L"--pipe \\\\.\\pipe\\nobody-here --timeout 200 kick 10").exitCode, 1);
    EXPECT_EQ(companion.close(), 0);
}

TEST(NativeClientTool, RefusesWhatTheLibraryCannotSend) {
    for (const wchar_t* arguments :
         {L"kick 256", L"kick 10 9", L"kick 10 0", L"rumble 10 0", L"rumble 10 10000", L"rumble 10", L"kick"})
        EXPECT_EQ(runTool(arguments).exitCode, 2) << arguments;
}
