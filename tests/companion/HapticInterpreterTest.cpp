/*
 * Feeds vibration events to the haptic interpreter and checks which kick and rumble calls reach
 * the simulated library. The tests vary power, duration and hand role, and cover how thresholds,
 * the minimum delay and the minimum rumble duration gate each call. They also check how the
 * targeted-channel selection spreads one event across channels. SetUp gives the configuration
 * before the base SetUp runs, applies the start values, and sets every channel's last output time
 * to 0 so the minimum delay cannot hold back a first event.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "CompanionTestSupport.h"
#include "devices/OutputChannel.h"
#include "settings/StartValues.h"
#include "steamvr/HapticInterpreter.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Time stamps given to interpretOnChannelAt are in nanoseconds, so steps are written as multiples
// of this.
constexpr uint64_t kMs = 1000000;  // nanoseconds

uint64_t steadyNow() {
    // Nanoseconds since the steady clock's epoch, giving the timed tests a start point on the same
    // scale as lastOutputTime.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

class HapticInterpreterTest : public CompanionTest {
protected:
    void SetUp() override {
        useConfig("research_interval_ms 0\n");
        CompanionTest::SetUp();
        applyStartValuesToAllChannels();  // thresholds 50 % (127), kick power 50 % (127), min delay 10 ms
        for (int slot = 0; slot < kChannelCount; ++slot) outputChannel(slot).lastOutputTime = 0;  // long ago
    }

    std::vector<std::string> outputs() const {
        std::vector<std::string> out;
        for (const std::string& call : calls())
            if (call.rfind("KickChannel", 0) == 0 || call.rfind("RumbleChannel", 0) == 0)
                out.push_back(call.substr(0, call.find(')') + 1));
        return out;
    }
};

}  // namespace

TEST_F(HapticInterpreterTest, StrongVibrationKicksAndRumblesWeakOneDoesNothing) {
    OutputChannel& butt = outputChannel(0);
    butt.setBackwardCompatibility(true);
    // Power 255 reaches both 50 % thresholds (127), so a kick at the default kick power of 127 and
    // a full rumble at 255 are sent on code 2.
    interpretOnChannel(butt, kLeftHandRole, 255, 0.05f);
    EXPECT_THAT(outputs(), ElementsAre("KickChannel(127, 2)", "RumbleChannel(255, 0.05, 2)"));

    butt.lastOutputTime = 0;
    interpretOnChannel(butt, kRightHandRole, 102, 0.05f);  // amplitude 0.4
    EXPECT_EQ(outputs().size(), 2u);
    EXPECT_EQ(butt.lastOutputTime, 0u) << "no output, no time stamp";

    // At 30 % (76), power 102 passes the rumble threshold but not the kick threshold of 127. Only
    // a rumble follows, at 124, the same value the next test expects below the big-rumble
    // threshold.
    butt.setRumbleThreshold(30);  // 76
    interpretOnChannel(butt, kRightHandRole, 102, 0.05f);
    EXPECT_THAT(outputs(),
                ElementsAre("KickChannel(127, 2)", "RumbleChannel(255, 0.05, 2)", "RumbleChannel(124, 0.05, 2)"));
}

TEST_F(HapticInterpreterTest, ThresholdsCompareWithGreaterOrEqual) {
    OutputChannel& bolt = outputChannel(1);
    bolt.setBackwardCompatibility(true);
    bolt.setBigRumbleThreshold(80);  // 204
    // Each pair sits just below and exactly at a threshold. 126 sends nothing. 127 and 203 give a
    // kick with the smaller 124 rumble. 204 reaches the big-rumble threshold of 80 % and rumbles
    // at 255.
    for (uint8_t power : {126, 127, 203, 204}) {
        bolt.lastOutputTime = 0;
        interpretOnChannel(bolt, kLeftHandRole, power, 0.1f);
    }
    EXPECT_THAT(outputs(),
                ElementsAre("KickChannel(127, 3)", "RumbleChannel(124, 0.1, 3)", "KickChannel(127, 3)",
                            "RumbleChannel(124, 0.1, 3)", "KickChannel(127, 3)", "RumbleChannel(255, 0.1, 3)"));
}

TEST_F(HapticInterpreterTest, MinimumDelayIsStrictAndOnlyOutputsMoveTheClock) {
    OutputChannel& pistol = outputChannel(2);
    pistol.setBackwardCompatibility(true);
    uint64_t t0 = steadyNow();
    pistol.lastOutputTime = t0;
    interpretOnChannelAt(pistol, kLeftHandRole, 255, 0.1f, t0 + 5 * kMs);   // dropped
    interpretOnChannelAt(pistol, kLeftHandRole, 255, 0.1f, t0 + 10 * kMs);  // 10 is not > 10: dropped
    EXPECT_THAT(outputs(), IsEmpty());
    EXPECT_EQ(pistol.lastOutputTime, t0);
    interpretOnChannelAt(pistol, kLeftHandRole, 255, 0.1f, t0 + 11 * kMs);
    EXPECT_EQ(outputs().size(), 2u);
    EXPECT_EQ(pistol.lastOutputTime, t0 + 11 * kMs);

    // With the delay at 0 the comparison stays strict: half a millisecond counts as 0 ms elapsed
    // and is dropped, while a full millisecond passes.
    pistol.minShotDelay = 0;
    interpretOnChannelAt(pistol, kLeftHandRole, 255, 0.1f, t0 + 11 * kMs + kMs / 2);  // 0 ms elapsed
    EXPECT_EQ(outputs().size(), 2u);
    interpretOnChannelAt(pistol, kLeftHandRole, 255, 0.1f, t0 + 12 * kMs);  // 1 ms elapsed
    EXPECT_EQ(outputs().size(), 4u);
}

TEST_F(HapticInterpreterTest, AStreamFiveMillisecondsApartGivesOutputEveryFifteen) {
    OutputChannel& other = outputChannel(4);
    other.setBackwardCompatibility(true);
    other.leftAsRumble = false;  // kicks only, one output an event
    uint64_t t0 = steadyNow();
    std::vector<uint64_t> passed;
    // Events arrive every 5 ms against the 10 ms minimum delay. The events 5 and 10 ms after an
    // output are dropped, so outputs land at 0, 15, 30 and so on up to 90 within the 100 ms.
    for (uint64_t t = t0; t <= t0 + 100 * kMs; t += 5 * kMs) {
        uint64_t before = other.lastOutputTime;
        interpretOnChannelAt(other, kLeftHandRole, 255, 0.1f, t);
        if (other.lastOutputTime != before) passed.push_back((t - t0) / kMs);
    }
    EXPECT_THAT(passed, ElementsAre(0, 15, 30, 45, 60, 75, 90));
}

TEST_F(HapticInterpreterTest, RolesListenFlagsAndSideFlags) {
    OutputChannel& vest = outputChannel(5);
    vest.setBackwardCompatibility(true);
    // Roles other than the two hands produce nothing, including out-of-range values. Then the left
    // hand stops being listened to and the right hand loses its kick, which leaves a single rumble
    // on code 7.
    for (int role : {0, 3, 4, 5, -1, 1000}) interpretOnChannel(vest, role, 255, 0.1f);  // neither hand
    vest.listenLeft = false;
    interpretOnChannel(vest, kLeftHandRole, 255, 0.1f);
    vest.rightAsKick = false;
    interpretOnChannel(vest, kRightHandRole, 255, 0.1f);  // rumble only
    EXPECT_THAT(outputs(), ElementsAre("RumbleChannel(255, 0.1, 7)"));
}

TEST_F(HapticInterpreterTest, RumblesLastAtLeastTheMinimumDuration) {
    OutputChannel& butt = outputChannel(0);
    butt.setBackwardCompatibility(true);
    butt.leftAsKick = false;
    // A 0.5 ms duration is raised to the 1 ms floor. Once minRumbleDuration is 100, a 0.2 s rumble
    // stays as it is and a 0.05 s one becomes 0.1 s.
    interpretOnChannel(butt, kLeftHandRole, 255, 0.0005f);  // minimum 1 ms
    butt.lastOutputTime = 0;
    butt.minRumbleDuration = 100;
    interpretOnChannel(butt, kLeftHandRole, 255, 0.2f);
    butt.lastOutputTime = 0;
    interpretOnChannel(butt, kLeftHandRole, 255, 0.05f);
    EXPECT_THAT(outputs(), ElementsAre("RumbleChannel(255, 0.001, 2)", "RumbleChannel(255, 0.2, 2)",
                                       "RumbleChannel(255, 0.1, 2)"));
}

TEST_F(HapticInterpreterTest, AllTargetedDrivesChannelZeroByItsOwnParameters) {
    for (int slot = 0; slot < kChannelCount; ++slot) outputChannel(slot).setBackwardCompatibility(true);
    outputChannel(6).setKickPower(100);
    // Selecting 0 sends the event only through code 0, using slot 6's own kick power of 100 %,
    // which gives 255. Every slot has backward compatibility on, yet no other slot sends anything.
    selectTargetedChannel(0);
    handleHapticEvent(kRightHandRole, 1.0f, 0.25f);
    EXPECT_THAT(outputs(), ElementsAre("KickChannel(255, 0)", "RumbleChannel(255, 0.25, 0)"));
}

TEST_F(HapticInterpreterTest, NamedChannelTargetedLetsEachNamedChannelReactByItsOwn) {
    outputChannel(6).setBackwardCompatibility(true);
    outputChannel(0).setBackwardCompatibility(true);
    outputChannel(3).setBackwardCompatibility(true);
    outputChannel(3).setKickPower(80);
    outputChannel(3).rightAsRumble = false;
    // With a named channel targeted, slot 0 reacts on code 2 at the default kick power, and slot 3
    // kicks on code 5 at 80 % (204) without a right-hand rumble. Slot 6 sends nothing even though
    // its backward compatibility is on.
    selectTargetedChannel(4);  // "Pistol 1"
    handleHapticEvent(kRightHandRole, 1.0f, 0.25f);
    EXPECT_THAT(outputs(), ElementsAre("KickChannel(127, 2)", "RumbleChannel(255, 0.25, 2)", "KickChannel(204, 5)"));
}

TEST_F(HapticInterpreterTest, EveryEventIsLoggedInItsEightBitText) {
    // Role 3 is neither hand, so nothing is sent, but the event is still logged with amplitude
    // times 255 (0.5 gives 127.5) and its duration.
    handleHapticEvent(3, 0.5f, 0.25f);  // a tracker: logged, nothing sent
    EXPECT_EQ(companionLog(),
              "OpenVR : Commande re\xE7ue de Steam : controller = 3 ; puissance = 127.500000 ; dur\xE9\x65 = "
              "0.250000\n");
    EXPECT_THAT(outputs(), IsEmpty());
}

// Out-of-range input never makes a power outside 0..255: amplitudes are
// limited to 0..1 (NaN is 0) and negative or NaN durations count as 0.
TEST_F(HapticInterpreterTest, OutOfRangeAmplitudesAndDurationsAreLimited) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float amplitude;
        uint8_t power;
    };
    // The amplitude is limited to 0..1 before it is scaled by 255, so 0.4 gives 102 and every
    // out-of-range value lands on 0 or 255.
    for (Case c : {Case{-0.5f, 0}, Case{1.5f, 255}, Case{nan, 0}, Case{1e30f, 255},
                   Case{-std::numeric_limits<float>::infinity(), 0}, Case{0.4f, 102}, Case{1.0f, 255}})
        EXPECT_EQ(hapticPower(c.amplitude), c.power) << c.amplitude;
    EXPECT_EQ(hapticDuration(-1.0f), 0.0f);
    EXPECT_EQ(hapticDuration(nan), 0.0f);
    EXPECT_EQ(hapticDuration(0.3f), 0.3f);

    OutputChannel& butt = outputChannel(0);
    butt.setBackwardCompatibility(true);
    // Amplitude 1.5 is limited to 1, and the negative duration counts as 0 and is raised to the 1
    // ms minimum rumble. The next two events have power 0 and send nothing.
    handleHapticEvent(kLeftHandRole, 1.5f, -3.0f);
    // Reset before each event so that the minimum delay cannot be why the later events send
    // nothing.
    butt.lastOutputTime = 0;
    handleHapticEvent(kLeftHandRole, -0.5f, nan);
    butt.lastOutputTime = 0;
    handleHapticEvent(kLeftHandRole, nan, 0.1f);
    EXPECT_THAT(outputs(), ElementsAre("KickChannel(127, 2)", "RumbleChannel(255, 0.001, 2)"));
}
