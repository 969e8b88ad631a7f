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

TEST(NativeClientTool, DrivesTheCompanionLikeANativeGame) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    ProgramRun run = runTool(L"handshake kick 255 3 rumble 120 500 4 raw \"39 37 38 78 30 7c 30 36 30\" handshake 5");
    EXPECT_THAT(run.output, HasSubstr("reply 17 bytes: 284|731904265|87\\x00\r\n"));
    EXPECT_THAT(run.output, HasSubstr("sent 11 bytes: 978x0|255|\\x03\r\n"));
    EXPECT_THAT(run.output, HasSubstr("no reply"));
    EXPECT_EQ(run.exitCode, 3);  // the last handshake's token fails: no reply
    EXPECT_TRUE(companion.waitForOutputs(3));
    EXPECT_THAT(companion.outputs(),
                testing::ElementsAre("KickChannel(255, 0)", "RumbleChannel(120, 0.5, 0)", "KickChannel(60, 0)"));
    EXPECT_EQ(runTool(L"--pipe \\\\.\\pipe\\nobody-here --timeout 200 handshake").exitCode, 1);
    EXPECT_EQ(companion.close(), 0);
}
