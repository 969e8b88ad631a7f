// The kick animation window through the "Display Talonix\nrenderer" switch,
// with OpenGL drawing under Wine and Xvfb. TALONIX_ANIMATION_TRACE makes the
// companion record every frame loaded, frame shown and paint.
#include <gmock/gmock.h>

#include <sstream>

#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "SimTestSupport.h"
#include "WindowDriver.h"

using ::testing::HasSubstr;

namespace {

// The switch's control id: commandAndWait toggles it, and switchColour finds it on the screen
// through ui.control.
constexpr int kRenderer = 112;
// The colours switchColour must read: green once the animation is turned on, coral after closing
// the window or pressing a key turns it off.
constexpr COLORREF kGreen = RGB(6, 184, 89), kCoral = RGB(255, 127, 80);

// One parsed trace line: the QPC tick count, the kind word, then any numbers that follow on the
// line.
struct TraceLine {
    long long qpc;
    std::string what;  // "load", "kick", "frame", "paint"
    // A kick line carries the power shown (43, or 60 under a cap), a frame line the frame index,
    // and a paint line three numbers that are all 0 at rest; nonzero second or third numbers count
    // as a shaken picture.
    std::vector<double> values;
};

class Animation : public ::testing::Test {
protected:
    // Set in this process before any test starts the companion, so the trace path is already in
    // place when the companion is launched.
    void SetUp() override {
        trace = companion.folder() + L"animation.trace";
        SetEnvironmentVariableW(L"TALONIX_ANIMATION_TRACE", trace.c_str());
    }
    // Passing nullptr deletes the variable, so later tests do not get a trace path unless their
    // own SetUp sets it.
    void TearDown() override { SetEnvironmentVariableW(L"TALONIX_ANIMATION_TRACE", nullptr); }

    // The pipe exists only once the companion runs, and the handshake needs a connected pipe, so
    // the order of these three steps matters.
    void startWithGame() {
        ASSERT_TRUE(companion.start());
        ASSERT_TRUE(game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000));
        ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    }
    // Returns nullptr while the companion has no OpenGLWindow, which the first test checks before
    // the switch is used.
    HWND animationWindow() const {
        return findProcessWindow(GetProcessId(companion.process()),
                                 [](HWND window) { return classOf(window) == L"OpenGLWindow"; });
    }
    // The switch's colour on the screen, right of its icon badge.
    COLORREF switchColour() const {
        RECT place{};
        GetWindowRect(ui.control(kRenderer), &place);
        HDC screen = GetDC(nullptr);
        // Samples the real screen 12 pixels inside the switch's right edge, at half its height, so
        // anything covering the switch changes the result; turnOn moves the animation window out
        // of the way for this.
        COLORREF colour = GetPixel(screen, place.right - 12, (place.top + place.bottom) / 2);
        ReleaseDC(nullptr, screen);
        return colour;
    }
    // IsWindowVisible of a null handle is FALSE, so this is also false before any animation window
    // exists.
    bool animationShown() const { return IsWindowVisible(animationWindow()) != FALSE; }
    // The switch toggles, so this turns the animation on only when it is off; the tests call it
    // only after the window has been hidden.
    void turnOn() {
        ui.commandAndWait(kRenderer);
        ASSERT_TRUE(companion.waitFor([&] { return animationShown(); }, 10000));
        // Aside, so that the main window's switch can be seen on the screen.
        SetWindowPos(animationWindow(), HWND_BOTTOM, 1400, 900, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // Re-reads the whole trace file on each call, so counts taken later include everything logged
    // since; an empty filter returns every line.
    std::vector<TraceLine> lines(const std::string& what = "") const {
        std::vector<TraceLine> out;
        std::istringstream text(readText(trace));
        std::string line;
        while (std::getline(text, line)) {
            std::istringstream in(line);
            TraceLine parsed;
            in >> parsed.qpc >> parsed.what;
            double value;
            while (in >> value) parsed.values.push_back(value);
            if (what.empty() || parsed.what == what) out.push_back(parsed);
        }
        return out;
    }
    // Converts QPC ticks to milliseconds: 100000 ticks at a frequency of 10000000 give 10 ms.
    double ms(long long ticks) const {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(ticks) * 1000.0 / frequency.QuadPart;
    }

    CompanionProcess companion;
    WindowDriver ui{companion};
    NativeGameClient game;
    std::wstring trace;
};

}  // namespace

TEST_F(Animation, TheSwitchShowsOneWindowAndClosingOrAKeyTurnsItOff) {
    ASSERT_TRUE(companion.start());
    EXPECT_EQ(animationWindow(), nullptr) << "no animator before the switch";
    turnOn();
    const HWND window = animationWindow();
    EXPECT_EQ(lines("load").size(), 5u) << readText(trace);
    wchar_t title[64] = L"";
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Talonix Animation");
    EXPECT_TRUE(companion.waitFor([&] { return switchColour() == kGreen; }, 3000));

    ui.commandAndWait(kRenderer);
    ASSERT_TRUE(companion.waitFor([&] { return !animationShown(); }, 3000));
    turnOn();
    EXPECT_EQ(animationWindow(), window) << "the same window";
    EXPECT_EQ(lines("load").size(), 5u) << "frames are loaded once";

    // WM_CLOSE and then WM_CHAR 'x': each must hide the window and turn the switch coral without
    // destroying the window. The window is turned back on before the next message.
    for (UINT message : {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_CHAR)}) {
        PostMessageW(window, message, message == WM_CHAR ? 'x' : 0, 0);
        ASSERT_TRUE(companion.waitFor([&] { return !animationShown(); }, 3000)) << message;
        EXPECT_TRUE(companion.waitFor([&] { return switchColour() == kCoral; }, 3000)) << "switch off";
        EXPECT_TRUE(IsWindow(window)) << "never destroyed by the user";
        turnOn();
    }
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(Animation, KicksFrom43PlayTheSequenceOnceAndComeToRest) {
    startWithGame();
    turnOn();
    ASSERT_TRUE(game.send(NativeGameClient::kickText(42, 1)));
    Sleep(300);
    // A kick of power 42 traces nothing.
    EXPECT_TRUE(lines("kick").empty()) << "42 plays nothing";

    ASSERT_TRUE(game.send(NativeGameClient::kickText(43, 1)));
    Sleep(20);
    // Sent 20 ms after the kick of 43, while that sequence still runs, so it must leave exactly
    // one kick line.
    ASSERT_TRUE(game.send(NativeGameClient::kickText(255, 1)));  // during the sequence: no restart
    Sleep(400);
    std::vector<TraceLine> kicks = lines("kick");
    ASSERT_EQ(kicks.size(), 1u);
    EXPECT_EQ(kicks[0].values, std::vector<double>{43});
    std::vector<TraceLine> frames = lines("frame");
    std::vector<int> sequence;
    for (const TraceLine& f : frames) sequence.push_back(static_cast<int>(f.values.at(0)));
    // Rising to frame 4 and back down to 0 gives eight frame lines.
    EXPECT_EQ(sequence, (std::vector<int>{1, 2, 3, 4, 3, 2, 1, 0}));
    ASSERT_EQ(frames.size(), 8u);
    const double toRest = ms(frames.back().qpc - frames.front().qpc);
    EXPECT_GE(toRest, 50.0) << "10 ms for frames 1-4, 5 ms for 3-1";
    EXPECT_LE(toRest, 150.0);
    // Painted while it moves, at most about every 8 ms, and the last paint
    // shows the picture at rest.
    std::vector<TraceLine> paints = lines("paint");
    ASSERT_GE(paints.size(), 3u);
    EXPECT_EQ(paints.back().values, (std::vector<double>{0, 0, 0}));
    // The last paint must come after the final frame, so the picture at rest is what is left on
    // the screen.
    EXPECT_GT(paints.back().qpc, frames.back().qpc);
    EXPECT_EQ(companion.close(), 0);
}

// The demo page's single shot, rumble only, with the rumble duration at 0:
// a rumble that lasts until the next one.
TEST_F(Animation, ARumbleOfNoDurationShakesUntilARumbleOfPowerZero) {
    ASSERT_TRUE(companion.start());
    turnOn();
    ui.commandAndWait(1452);
    ui.commandAndWait(137);
    ASSERT_TRUE(companion.waitFor([&] { return ui.visible(130); }, 3000));
    ui.commandAndWait(109);  // kick off
    ui.slide(119, 0);
    ui.commandAndWait(130);
    // Waits for any output at all, then requires that the latest one is the rumble of duration 0.
    ASSERT_TRUE(companion.waitFor([&] { return !companion.outputs().empty(); }, 3000));
    EXPECT_EQ(companion.outputs().back(), "RumbleChannel(204, 0.0, 0)");
    Sleep(600);
    std::vector<TraceLine> shaking = lines("paint");
    // Counts paints that show the picture displaced; more than 10 in 600 ms shows the shaking went
    // on after the single shot.
    const size_t moved = static_cast<size_t>(std::count_if(shaking.begin(), shaking.end(), [](const TraceLine& p) {
        return p.values.size() == 3 && (p.values[1] != 0 || p.values[2] != 0);
    }));
    EXPECT_GT(moved, 10u) << "the picture shakes for as long as the rumble lasts";

    ui.slide(121, 0);  // a rumble of power 0 ends it
    ui.commandAndWait(130);
    Sleep(300);
    // Measured 300 ms after the rumble of power 0; another 300 ms must add no paint.
    const size_t stopped = lines("paint").size();
    Sleep(300);
    EXPECT_EQ(lines("paint").size(), stopped) << "no repaints once at rest";
    EXPECT_EQ(lines("paint").back().values, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(companion.close(), 0);
}

// A channel's "Maximum power" bounds what reaches the devices, and the
// window shows what was sent, not what the game asked for.
TEST_F(Animation, AKickShowsThePowerSentUnderTheCap) {
    // Written before start, so the vest cap is in place when the companion begins.
    companion.writeProgramFile(L"Settings.txt", "maximum_power_vest = 60\r\n");
    startWithGame();
    turnOn();
    ASSERT_TRUE(game.send(NativeGameClient::kickText(255)));  // to "All": bound by the lowest cap
    ASSERT_TRUE(companion.waitFor([&] { return !lines("kick").empty(); }, 3000));
    // The game asked for 255, but the trace shows the 60 that was sent.
    EXPECT_EQ(lines("kick")[0].values, std::vector<double>{60});
    EXPECT_EQ(companion.outputs().back(), "KickChannel(60, 0)");
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(Animation, AMissingFrameIsReportedOnceAndTheRestWorks) {
    DeleteFileW((companion.programFolder() + L"Animation\\Talonix-Anim2.png").c_str());
    startWithGame();
    turnOn();
    EXPECT_TRUE(companion.waitForLog("Animation : Failed loading animation.\n"));
    EXPECT_EQ(countOf(companion.settledLog(), "Animation : Failed loading animation.\n"), 1u);
    ASSERT_TRUE(game.send(NativeGameClient::kickText(200, 1)));
    EXPECT_TRUE(companion.waitFor([&] { return lines("frame").size() == 8; }, 3000));
    EXPECT_EQ(companion.close(), 0);
}
