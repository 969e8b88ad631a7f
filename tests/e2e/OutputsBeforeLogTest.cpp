// Device outputs never wait for the log: the companion started as a user
// starts it writes every line into a console of its own, and that costs
// milliseconds a line under Wine (and on Windows when the console is shown
// or being selected). Kicks must reach the device library all the same.
#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

#include "CompanionProcess.h"
#include "FakeVrRuntime.h"
#include "NativeGameClient.h"
#include "PresetText.h"

namespace {

const std::wstring kPipe = L"\\\\.\\pipe\\Talonix_SoftwarePipe";

// The companion, started as a user starts it, and a native game
// authorised on its pipe.
class NativeKicksBeforeLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(companion.start());
        ASSERT_TRUE(game.connect(kPipe, 5000));
        ASSERT_TRUE(game.handshake(acceptedHandshakeToken(), 5000));
    }

    CompanionProcess companion;
    NativeGameClient game;
};

}  // namespace

TEST_F(NativeKicksBeforeLog, BackToBackKicksAllLandWithinMilliseconds) {
    constexpr int kKicks = 30;
    const LONGLONG firstSend = counterNow();
    for (int i = 0; i < kKicks; ++i) ASSERT_TRUE(game.send(NativeGameClient::kickText(200, 3)));
    ASSERT_TRUE(companion.waitFor([&] { return companion.kickStamps().size() >= kKicks; }));

    // Each kick writes four lines; at a console's pace that is 25 ms or more
    // a kick, 750 ms for all of them. Without waiting it is a few ms.
    const double span = counterMs(companion.kickStamps()[kKicks - 1] - firstSend);
    EXPECT_LT(span, 150.0) << "30 kicks took " << span << " ms to reach the device library";

    // Every line still reaches the log, in order, after the outputs.
    ASSERT_TRUE(
        companion.waitFor([&] { return countOf(companion.log(), "Talonix : kick : power = 200\n") == kKicks; }));
    EXPECT_EQ(countOf(companion.log(), "Pipe companion : received request : 978x0|200|\x03\n"), size_t{kKicks});
    EXPECT_EQ(companion.close(), 0);
}

TEST(OutputsBeforeLog, VrVibrationsFiveMsApartGiveAKickAboutEveryFifteenMs) {
    fake_vr::FakeVrRuntime runtime;  // before the companion: it inherits the runtime's environment
    runtime.setHmdPresent(true);
    CompanionProcess companion;
    PresetText last{"last"};
    last.channels[6].backwardCompatibility = 1;  // the "All" channel, targeted after start-up
    last.channels[6].minShotDelay = 10;
    companion.writeProgramFile(L"Profils.txt", last.line());
    ASSERT_TRUE(companion.start());
    ASSERT_TRUE(companion.waitForLog("OpenVR : VR runtime successfully initialized\n"));

    // 20 strong left-hand vibrations, one every 5 ms by the counter.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG every = frequency.QuadPart / 200, start = counterNow();
    for (int i = 0; i < 20; ++i) {
        while (counterNow() < start + i * every) Sleep(0);
        ASSERT_TRUE(runtime.pushHaptic(3, vr::TrackedControllerRole_LeftHand, 1.0f, 0.01f));
    }
    ASSERT_TRUE(companion.waitFor([&] { return countOf(companion.log(), "OpenVR : Commande") == 20; }));
    Sleep(100);  // the last event's outputs

    // Each event within the 10 ms of the last output is dropped whole, so
    // the outputs come every third event: about 15 ms apart, 7 in all.
    std::vector<LONGLONG> kicks = companion.kickStamps();
    ASSERT_GE(kicks.size(), 5u);
    EXPECT_LE(kicks.size(), 9u) << "too many events got through the minimum delay";
    std::vector<double> gaps;
    for (size_t i = 1; i < kicks.size(); ++i) gaps.push_back(counterMs(kicks[i] - kicks[i - 1]));
    EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), 10.0);
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 11.0);
    EXPECT_LE(median, 20.0);
    EXPECT_EQ(companion.close(), 0);
}

TEST_F(NativeKicksBeforeLog, EveryLineLoggedBeforeTheOrderlyExitIsInTheLogFile) {
    constexpr int kKicks = 300;
    for (int i = 0; i < kKicks; ++i) ASSERT_TRUE(game.send(NativeGameClient::kickText(1 + i % 250, 3)));
    // Closed as soon as the last kick has reached the device library: most
    // of its lines are still on their way to the console then.
    ASSERT_TRUE(companion.waitFor([&] { return companion.kickStamps().size() >= kKicks; }));
    EXPECT_EQ(companion.close(), 0);

    const std::string log = companion.log();
    EXPECT_EQ(countOf(log, "Talonix : kick : power = "), size_t{kKicks});
    EXPECT_EQ(countOf(log, "Received message validity = 1\n"), size_t{kKicks + 1});
    // The last kick line is the 300th (1 + 299 % 250); the window's own
    // lines (the tray icon's) may come after it.
    const size_t last = log.rfind("Talonix : kick : power = ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.substr(last, log.find('\n', last) + 1 - last), "Talonix : kick : power = 50\n");
}
