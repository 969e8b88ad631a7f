#include <gmock/gmock.h>

#include "CompanionProcess.h"

using ::testing::HasSubstr;

namespace {

struct ToolRun {
    DWORD exitCode = 9999;
    std::string output;
};

ToolRun runTool(const std::wstring& arguments) {
    ToolRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring exe = distPath(L"tools/talonix-native-client.exe");
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    BOOL ok = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &info);
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        return run;
    }
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) run.output.append(buffer, n);
    WaitForSingleObject(info.hProcess, 30000);
    GetExitCodeProcess(info.hProcess, &run.exitCode);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    CloseHandle(readEnd);
    return run;
}

}  // namespace

TEST(NativeClientTool, HelpDescribesTheCommands) {
    ToolRun run = runTool(L"--help");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_THAT(run.output, HasSubstr("Usage: talonix-native-client"));
    EXPECT_THAT(run.output, HasSubstr("Token rule"));
    EXPECT_EQ(runTool(L"bogus").exitCode, 2u);
}

TEST(NativeClientTool, DrivesTheCompanionLikeANativeGame) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    ToolRun run = runTool(L"handshake kick 255 3 rumble 120 500 4 raw \"39 37 38 78 30 7c 30 36 30\" handshake 5");
    EXPECT_THAT(run.output, HasSubstr("reply 17 bytes: 284|731904265|87\\x00\r\n"));
    EXPECT_THAT(run.output, HasSubstr("sent 11 bytes: 978x0|255|\\x03\r\n"));
    EXPECT_THAT(run.output, HasSubstr("no reply"));
    EXPECT_EQ(run.exitCode, 3u);  // the last handshake's token fails: no reply
    EXPECT_TRUE(companion.waitForOutputs(3));
    EXPECT_THAT(companion.outputs(), testing::ElementsAre("KickChannel(255, 0)", "RumbleChannel(120, 0.5, 0)",
                                                          "KickChannel(60, 0)"));
    EXPECT_EQ(runTool(L"--pipe \\\\.\\pipe\\nobody-here --timeout 200 handshake").exitCode, 1u);
    EXPECT_EQ(companion.close(), 0);
}
