#include <gmock/gmock.h>
#include <windows.h>
// after windows.h, whose types it uses
#include <shlobj.h>

#include "CompanionProcess.h"
#include "UpdateFixtures.h"
#include "NativeGameClient.h"
#include "PresetText.h"
#include "ProgramRun.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(CompanionLifetime, StartsWithItsWindowAndClosingStopsEveryRumbleWithExitCodeZero) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());

    wchar_t title[100] = {};
    GetWindowTextW(companion.window(), title, 100);
    EXPECT_STREQ(title, L"Talonix Vivezevad");
    std::vector<std::string> calls = companion.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "InitRifle()"), 1);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "InitRifle()");
    // The program relies on the library searching on its own: it never calls SetActive at start.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("SetActive", 0) == 0; }), 0);

    // A long rumble is running when the user closes the window.
    NativeGameClient game;
    ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    ASSERT_TRUE(game.send(NativeGameClient::rumbleText(200, 9000, 3)));
    ASSERT_TRUE(companion.waitForOutputs(1));

    EXPECT_EQ(companion.close(), 0);
    EXPECT_THAT(companion.outputs(), ElementsAre("RumbleChannel(200, 9.0, 0)", "Rumble(0, 0.0)"));
}

// The program finds its files next to itself however it is started: a log
// file given by a relative name lands in the program's folder, not in the
// folder it was started from.
TEST(CompanionLifetime, WorksInItsOwnFolderWhereverItIsStartedFrom) {
    CompanionProcess companion;
    const std::wstring name = L"relative.log";
    ASSERT_TRUE(companion.start(companion.folder(), name));
    NativeGameClient game;
    ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    EXPECT_TRUE(companion.waitForLog("cbWritten=17\n")) << "no log beside the program";
    EXPECT_EQ(companion.close(), 0);
}

// Started as a user starts it, the program makes a console of its own,
// hides it, and writes every log line into it.
TEST(CompanionLifetime, ItsOwnHiddenConsoleHoldsTheLog) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    NativeGameClient game;
    ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
    ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    ASSERT_TRUE(companion.waitForLog("cbWritten=17\n"));
    companion.settledLog();  // the console is written right after the file

    // The console has a writer of its own, behind the file's: wait until
    // the screen shows every line looked for (or the time is up). Lines of
    // other threads (the tray icon's) may come between the reply's two.
    const char* const awaited[] = {"\nReceived message validity = 1\n", "\nbattery level : read = 87 ; sent = 87\n",
                                   "\ncbWritten=17\n"};
    ProgramRun console;
    companion.waitFor(
        [&] {
            console = runProgram(thisProgramFolder() + L"talonix-console-reader.exe",
                                 std::to_wstring(GetProcessId(companion.process())));
            return console.exitCode == 0 && std::all_of(std::begin(awaited), std::end(awaited), [&](const char* text) {
                       return console.output.find(text) != std::string::npos;
                   });
        },
        10000);
    ASSERT_EQ(console.exitCode, 0) << console.output;
    EXPECT_THAT(console.output, StartsWith("window hidden\n"));
    for (const char* text : awaited) EXPECT_THAT(console.output, HasSubstr(text));
    EXPECT_EQ(companion.close(), 0);
}

// A second start (a double-click on the shortcut while the program runs in
// the background) brings the running window back and ends at once: one pipe
// server, one "last" writer.
TEST(CompanionLifetime, ASecondStartBringsTheRunningWindowBackAndEnds) {
    CompanionProcess companion;
    ASSERT_TRUE(companion.start());
    ShowWindow(companion.window(), SW_MINIMIZE);
    ASSERT_TRUE(companion.waitFor([&] { return IsIconic(companion.window()) != FALSE; }, 5000));

    const ULONGLONG began = GetTickCount64();
    ProgramRun second = runProgram(companion.programFolder() + L"Talonix Vivezevad.exe", L"");
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_LT(GetTickCount64() - began, 5000u);
    EXPECT_TRUE(companion.waitFor([&] { return IsIconic(companion.window()) == FALSE; }, 5000))
        << "the running window is restored";
    EXPECT_EQ(WaitForSingleObject(companion.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first one runs on";
    EXPECT_EQ(companion.close(), 0);
}

// A game that connects the moment the pipe appears gets its kicks with the
// user's settings ("last": "All" targeted, native kicks at 50 %), never with
// the start values, and none is lost.
TEST(CompanionLifetime, AGameConnectingDuringStartUpGetsItsKicksScaledByLast) {
    for (int run = 0; run < 2; ++run) {
        CompanionProcess companion;
        PresetText last{"last"};
        last.channels[6].nativeKickPowerCoef = 50;
        companion.writeProgramFile(L"Profils.txt", last.line());
        ASSERT_TRUE(companion.launch());
        NativeGameClient game;
        ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 30000));
        ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(game.send(NativeGameClient::kickText(200, 2)));
        ASSERT_TRUE(companion.waitUntilRunning());
        ASSERT_TRUE(companion.waitForOutputs(3));
        Sleep(200);
        EXPECT_THAT(companion.outputs(),
                    ElementsAre("KickChannel(100, 0)", "KickChannel(100, 0)", "KickChannel(100, 0)"))
            << "run " << run;
        EXPECT_EQ(companion.close(), 0);
    }
}

// The log a user can send: every line, byte for byte as in the log the
// tests read, in the local application data; the previous run kept whole.
TEST(CompanionLifetime, TheLogIsKeptOnDiskWithThePreviousRunBesideIt) {
    wchar_t appData[MAX_PATH] = L"";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, appData)));
    const std::wstring folder = std::wstring(appData) + L"\\Talonix Vivezevad\\Logs\\";
    std::string runs[2];
    for (std::string& run : runs) {
        CompanionProcess companion;
        ASSERT_TRUE(companion.start());
        EXPECT_EQ(companion.close(), 0);
        run = companion.log();
        ASSERT_THAT(run, HasSubstr("Web : Version check of "));
    }
    EXPECT_EQ(readFileBytes(folder + L"Vivezevad.log"), runs[1]);
    EXPECT_EQ(readFileBytes(folder + L"Vivezevad.1.log"), runs[0]);
}
