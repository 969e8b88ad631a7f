// The companion as an application of the VR runtime, end to end against the
// fake runtime: its registration (once, again after a move, removed by the
// uninstaller's call), "Start with the VR runtime", and a preset per game.

#include <gmock/gmock.h>
#include <windows.h>

#include <string>

#include "CompanionProcess.h"
#include "FakeVrRuntime.h"
#include "NativeGameClient.h"
#include "PresetText.h"
#include "WindowDriver.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const std::string kKey = "talonix.vivezevad";
const std::wstring kPipe = L"\\\\.\\pipe\\Talonix_SoftwarePipe";
constexpr int kStatusLine = 1745, kPresetSelector = 125;
constexpr int kWithRuntimeSwitch = 1760, kWithRuntimeCaption = 1761, kUseForGame = 1762;
constexpr int kTrayStartWithVrRuntime = 40002;

// What the preset selector's field shows (asked of its window: another
// process's text is not read by GetWindowText).
std::wstring fieldText(const WindowDriver& ui, int id) {
    wchar_t text[64] = L"";
    DWORD_PTR result = 0;
    SendMessageTimeoutW(ui.control(id), WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000, &result);
    return text;
}

std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());  // the test folders are ASCII
}

class VrApplications : public ::testing::Test {
protected:
    LONG counter(volatile LONG fake_vr::ControlBlock::*field) const { return runtime.counter(field); }
    fake_vr::FakeApplication registration() const { return runtime.application(kKey); }
    std::string programFolder() const {
        std::string folder = narrow(companion.programFolder());
        return folder.substr(0, folder.size() - 1);
    }
    // The brief connection for the registration is over.
    bool letGo() const {
        return companion.waitFor([&] {
            return counter(&fake_vr::ControlBlock::initCalls) > 0 &&
                   counter(&fake_vr::ControlBlock::sessionActive) == 0;
        });
    }

    fake_vr::FakeVrRuntime runtime;  // before the companion: it inherits the runtime's environment
    CompanionProcess companion;
};

}  // namespace

// The runtime knows the companion from its first start on, in the folder it
// runs from: registered once, again when the program has moved, and not
// again while it stays; the connection made for it is let go.
TEST_F(VrApplications, RegisteredOnceAndAgainAfterAMove) {
    ASSERT_TRUE(companion.start());
    ASSERT_TRUE(companion.waitForLog("VR runtime : registered with the runtime ("));
    fake_vr::FakeApplication app = registration();
    ASSERT_EQ(app.used, 1);
    EXPECT_EQ(std::string(app.workingDirectory), programFolder());
    EXPECT_EQ(std::string(app.name), "Talonix Vivezevad");
    const std::string manifest = companion.readProgramFile(L"Talonix Vivezevad.vrmanifest");
    EXPECT_EQ(manifest.rfind("{", 0), 0u) << "UTF-8 without a byte order mark";
    EXPECT_THAT(manifest, HasSubstr("\"is_dashboard_overlay\": true"));
    EXPECT_THAT(manifest, HasSubstr("\"arguments\": \"--vr-runtime\""));
    ASSERT_TRUE(letGo()) << "no channel listens, no game is bound: the runtime is let go";
    EXPECT_EQ(WindowDriver(companion).text(kStatusLine), L"VR runtime: off (no channel listens to VR vibrations)");
    EXPECT_EQ(counter(&fake_vr::ControlBlock::lastApplicationType), vr::VRApplication_Background)
        << "a connection only for the registration never starts the runtime";
    EXPECT_EQ(companion.close(), 0);

    // Registered from elsewhere (the program was moved here, or a copy ran there).
    runtime.registerApplication(kKey, "C:\\Old place\\Talonix Vivezevad.vrmanifest", true);
    ASSERT_TRUE(companion.start());
    ASSERT_TRUE(companion.waitForLog("VR runtime : registered from C:\\Old place, the program is now in " +
                                     programFolder() + ": registering it again\n"));
    ASSERT_TRUE(companion.waitFor([&] { return counter(&fake_vr::ControlBlock::addManifestCalls) == 2; }));
    EXPECT_TRUE(companion.waitFor([&] { return std::string(registration().workingDirectory) == programFolder(); }));
    EXPECT_EQ(counter(&fake_vr::ControlBlock::removeManifestCalls), 1);
    EXPECT_TRUE(companion.waitFor([&] { return registration().autoLaunch == 1; }))
        << "the start with the runtime moves with the program";
    EXPECT_EQ(companion.close(), 0);

    const LONG inits = counter(&fake_vr::ControlBlock::initCalls);
    ASSERT_TRUE(companion.start());
    ASSERT_TRUE(companion.waitFor([&] {
        return counter(&fake_vr::ControlBlock::initCalls) > inits &&
               counter(&fake_vr::ControlBlock::sessionActive) == 0;
    }));
    EXPECT_EQ(counter(&fake_vr::ControlBlock::addManifestCalls), 2) << "registered here already";
    EXPECT_EQ(companion.close(), 0);
}

// The uninstaller's call removes the registration and the manifest, and
// says so by its exit code; without a runtime there is nothing to remove.
TEST_F(VrApplications, TheUninstallersCallRemovesTheRegistration) {
    ASSERT_TRUE(companion.start());
    ASSERT_TRUE(companion.waitForLog("VR runtime : registered with the runtime ("));
    EXPECT_EQ(companion.close(), 0);

    EXPECT_EQ(companion.runAnother(L"--remove-vr-registration"), 0);
    EXPECT_EQ(registration().used, 0);
    EXPECT_EQ(companion.readProgramFile(L"Talonix Vivezevad.vrmanifest"), "");
    EXPECT_FALSE(companionPipeServed()) << "no companion started by the call";

    EXPECT_EQ(companion.runAnother(L"--remove-vr-registration"), 0) << "nothing registered: nothing to do";
    runtime.failInit(vr::VRInitError_Init_NoServerForBackgroundApp, -1);
    EXPECT_EQ(companion.runAnother(L"--remove-vr-registration"), 1) << "a runtime that does not start";
}

// The switch shows the runtime's own flag and sets it; the tray menu's item
// does the same; with no runtime to ask, the switch is greyed and says why.
TEST_F(VrApplications, TheStartWithTheRuntimeSwitchIsTheRuntimesFlag) {
    runtime.setHmdPresent(true);
    ASSERT_TRUE(companion.start());
    WindowDriver ui(companion);
    ASSERT_TRUE(letGo());
    ASSERT_TRUE(companion.waitFor([&] { return IsWindowEnabled(ui.control(kWithRuntimeSwitch)) != FALSE; }));
    EXPECT_EQ(ui.text(kWithRuntimeCaption), L"");
    EXPECT_EQ(registration().autoLaunch, 0) << "off by default";

    ASSERT_TRUE(ui.commandAndWait(kWithRuntimeSwitch));
    ASSERT_TRUE(companion.waitForLog("VR runtime : start with the runtime on\n"));
    EXPECT_EQ(registration().autoLaunch, 1);
    ui.command(kTrayStartWithVrRuntime);
    ASSERT_TRUE(companion.waitForLog("VR runtime : start with the runtime off\n"));
    EXPECT_EQ(registration().autoLaunch, 0);
    EXPECT_EQ(companion.close(), 0);

    // Turned on in the runtime's own settings: the switch shows it.
    runtime.setAutoLaunch(kKey, true);
    ASSERT_TRUE(companion.start());
    ASSERT_TRUE(companion.waitFor([&] { return IsWindowEnabled(ui.control(kWithRuntimeSwitch)) != FALSE; }));
    ASSERT_TRUE(ui.commandAndWait(kWithRuntimeSwitch));
    EXPECT_TRUE(companion.waitFor([&] { return registration().autoLaunch == 0; }))
        << "it was on: the click turns it off";
    EXPECT_EQ(companion.close(), 0);

    runtime.useNoPathRegistry();
    ASSERT_TRUE(companion.start());
    Sleep(500);
    EXPECT_FALSE(IsWindowEnabled(ui.control(kWithRuntimeSwitch)));
    EXPECT_EQ(ui.text(kWithRuntimeCaption), L"(the VR runtime is not running)");
    EXPECT_EQ(companion.close(), 0);
}

// Bound games bring their presets in as they come into the scene (a native
// kick shows which preset holds), and the user's own comes back when no
// game is left. Whichever applications interface the runtime serves: the
// scene's process is asked for in that version's own slot.
class GamePresets : public VrApplications, public ::testing::WithParamInterface<LONG> {
protected:
    void kick() {
        if (!game.connected()) {
            ASSERT_TRUE(game.connect(kPipe, 5000));
            ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
        }
        ASSERT_TRUE(game.send(NativeGameClient::kickText(200)));
    }
    NativeGameClient game;
};

TEST_P(GamePresets, ABoundGamesPresetHoldsWhileItIsInTheScene) {
    runtime.serveApplications(GetParam());
    PresetText last{"last"}, sniper{"Sniper"}, pistol{"Pistol"};
    sniper.channels[6].nativeKickPowerCoef = 50;
    pistol.channels[6].nativeKickPowerCoef = 25;
    companion.writeProgramFile(L"Profils.txt", sniper.line() + "\r\n" + pistol.line() + "\r\n" + last.line());
    const std::string games = "steam.app.1\tSniper\r\nnot a binding\r\nsteam.app.2\tPistol\r\nsteam.app.3\tGone\r\n";
    companion.writeProgramFile(L"Games.txt", games);
    runtime.addGame("steam.app.1", "Game One", 1111);
    runtime.addGame("steam.app.2", "Game Two", 2222);
    runtime.addGame("steam.app.3", "Game Three", 3333);
    runtime.addGame("steam.overlay.1", "An overlay", 4444);
    ASSERT_TRUE(companion.start());
    WindowDriver ui(companion);
    ASSERT_TRUE(companion.waitFor([&] {
        return ui.text(kStatusLine) ==
               L"VR runtime: connected for the games' presets (no channel listens to VR vibrations)";
    })) << "bound games keep the connection";
    EXPECT_THAT(companion.log(), HasSubstr("Games : line 2 of \"Games.txt\" ignored"));
    EXPECT_FALSE(ui.visible(kUseForGame));

    ASSERT_TRUE(runtime.changeScene(1111));
    ASSERT_TRUE(companion.waitForLog("Games : Game One is in the scene: preset Sniper applied\n"));
    EXPECT_TRUE(ui.visible(kUseForGame));
    EXPECT_EQ(ui.text(kUseForGame), L"Use this preset for Game One");
    EXPECT_EQ(fieldText(ui, kPresetSelector), L"Sniper");
    kick();
    ASSERT_TRUE(companion.waitForOutputs(1));

    ASSERT_TRUE(runtime.changeScene(2222));  // straight from one bound game to another
    ASSERT_TRUE(companion.waitForLog("Games : Game Two is in the scene: preset Pistol applied\n"));
    kick();
    ASSERT_TRUE(companion.waitForOutputs(2));

    ASSERT_TRUE(runtime.changeScene(3333));
    ASSERT_TRUE(companion.waitForLog("Games : Game Three is bound to the preset Gone, which does not exist any more"));
    ASSERT_TRUE(runtime.changeScene(4444));  // an overlay is no game
    ASSERT_TRUE(companion.waitForLog("VR runtime : no game in the scene\n"));
    ASSERT_TRUE(companion.waitForLog("Games : no game in the scene any more: preset last back\n"));
    EXPECT_FALSE(ui.visible(kUseForGame));
    EXPECT_EQ(fieldText(ui, kPresetSelector), L"last");
    kick();
    ASSERT_TRUE(companion.waitForOutputs(3));
    EXPECT_THAT(companion.outputs(), ElementsAre("KickChannel(100, 0)", "KickChannel(50, 0)", "KickChannel(200, 0)"));
    EXPECT_EQ(companion.readProgramFile(L"Games.txt"), games) << "read, never rewritten";
    EXPECT_EQ(counter(&fake_vr::ControlBlock::lastApplicationsVersion), GetParam() == fake_vr::kServes006   ? 6
                                                                        : GetParam() == fake_vr::kServes007 ? 7
                                                                                                            : 8);
    EXPECT_EQ(companion.close(), 0);
}

INSTANTIATE_TEST_SUITE_P(ApplicationsVersions, GamePresets,
                         ::testing::Values(fake_vr::kServesAllApplications, fake_vr::kServes007, fake_vr::kServes006));

// "Use this preset for <game>" binds the selected preset to the game in the
// scene, in "Games.txt", kept for the next start; only a saved preset can be bound.
TEST_F(VrApplications, TheGameControlBindsTheSelectedPreset) {
    PresetText last{"last"}, pistol{"Pistol"};
    last.channels[6].backwardCompatibility = 1;  // connected for the vibrations: games are seen
    pistol.channels[6].backwardCompatibility = 1;
    companion.writeProgramFile(L"Profils.txt", pistol.line() + "\r\n" + last.line());
    companion.writeProgramFile(L"Games.txt", "kept as it is\r\n");
    runtime.addGame("system.generated.space.exe", "Space Game", 777);
    ASSERT_TRUE(companion.start());
    WindowDriver ui(companion);
    ASSERT_TRUE(companion.waitForLog("OpenVR : VR runtime successfully initialized\n"));
    ASSERT_TRUE(runtime.changeScene(777));
    ASSERT_TRUE(companion.waitFor([&] { return ui.visible(kUseForGame); }));
    EXPECT_EQ(ui.text(kUseForGame), L"Use this preset for Space Game");

    ui.command(kUseForGame);  // "last" shown, no saved preset selected
    EXPECT_THAT(ui.answerMessageBox(L"Game preset error", IDOK),
                HasSubstr(L"select a saved preset to use for this game"));
    ui.pick(kPresetSelector, 0);  // "Pistol"
    // Applying a preset switches the "All" channel's vibrations off and on
    // again: the client reconnects and sees the game anew.
    ASSERT_TRUE(companion.waitFor([&] {
        return countOf(companion.log(), "VR runtime : game in the scene: Space Game") == 2 && ui.visible(kUseForGame);
    }));
    ASSERT_TRUE(ui.commandAndWait(kUseForGame));
    EXPECT_EQ(companion.readProgramFile(L"Games.txt"), "kept as it is\r\nsystem.generated.space.exe\tPistol\r\n");
    // The log's writer may still be on its way when the file is there.
    EXPECT_TRUE(companion.waitForLog("Games : system.generated.space.exe bound to the preset Pistol\n"));
    EXPECT_EQ(companion.close(), 0);
}
