#include <gmock/gmock.h>

#include <iterator>
#include <vector>

#include "CompanionTestSupport.h"
#include "devices/DeviceLibrary.h"
#include "devices/OutputChannel.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using Kind = DeviceOutput::Kind;

// Everything the device library's listener hears, in order.
class OutputRecorder final : public Listener<const DeviceOutput&> {
public:
    void heard(const DeviceOutput& output) override { outputs.push_back(output); }
    std::vector<DeviceOutput> outputs;
};

class DeviceLibraryTest : public CompanionTest {
protected:
    void SetUp() override {
        CompanionTest::SetUp();
        deviceLibrary().outputs().setListener(&recorder);
        deviceLibrary().notifyKnucklesFix = true;
    }
    void TearDown() override {
        deviceLibrary().outputs().setListener(nullptr);
        CompanionTest::TearDown();
    }

    // The powers of the kicks the knuckles fix was told of.
    std::vector<int> kicksComing() const {
        std::vector<int> powers;
        for (const DeviceOutput& output : recorder.outputs)
            if (output.kind == Kind::KickComing) powers.push_back(output.power);
        return powers;
    }

    OutputRecorder recorder;
};

}  // namespace

TEST_F(DeviceLibraryTest, KickLogsPassesToTheLibraryAndTellsTheKnucklesFix) {
    deviceLibrary().kick(255, 2);
    deviceLibrary().kick(300, 3);  // only the low 8 bits travel
    deviceLibrary().kick(0, 4);    // still passed and logged
    EXPECT_EQ(companionLog(),
              "Talonix : kick : power = 255\n"
              "Talonix : kick : power = 44\n"
              "Talonix : kick : power = 0\n");
    EXPECT_THAT(callsStartingWith("KickChannel"),
                ElementsAre(StartsWith("KickChannel(255, 2)"), StartsWith("KickChannel(44, 3)"),
                            StartsWith("KickChannel(0, 4)")));
    EXPECT_THAT(kicksComing(), ElementsAre(255, 44, 0));
}

TEST_F(DeviceLibraryTest, RumbleAndKickAndRumble) {
    deviceLibrary().rumble(120, 0.5f, 0);
    deviceLibrary().kickAndRumble(200, 100, 0.75f, 3);
    EXPECT_EQ(companionLog(),
              "Talonix : rumble : power = 120 ; duration = 0.500000\n"
              "Talonix : kick : power = 200 | rumble : power = 100 ; duration = 0.750000\n");
    EXPECT_THAT(callsStartingWith("RumbleChannel"), ElementsAre(StartsWith("RumbleChannel(120, 0.5, 0)")));
    EXPECT_THAT(callsStartingWith("ShotChannel"), ElementsAre(StartsWith("ShotChannel(200, 100, 0.75, 3)")));
    EXPECT_THAT(kicksComing(), ElementsAre(200));  // rumbles never start a freeze
}

// A channel's "Maximum power" bounds the call itself, and the log and the
// knuckles-fix timer hear what was sent.
TEST_F(DeviceLibraryTest, EveryPowerIsBoundByTheChannelsMaximumPowerBeforeTheCall) {
    outputChannel(0).setMaximumPower(100);  // "Rifle Butt", code 2
    outputChannel(5).setMaximumPower(30);   // "Vest", code 7
    deviceLibrary().kick(255, 2);
    deviceLibrary().kick(255, 3);  // no cap
    deviceLibrary().rumble(200, 0.5f, 7);
    deviceLibrary().kickAndRumble(150, 20, 0.25f, 2);  // a power under the cap passes as it is
    deviceLibrary().kick(255, 0);                      // "All": the lowest cap
    EXPECT_EQ(companionLog(),
              "Talonix : kick : power = 100\n"
              "Talonix : kick : power = 255\n"
              "Talonix : rumble : power = 30 ; duration = 0.500000\n"
              "Talonix : kick : power = 100 | rumble : power = 20 ; duration = 0.250000\n"
              "Talonix : kick : power = 30\n");
    EXPECT_THAT(callsStartingWith("KickChannel"),
                ElementsAre(StartsWith("KickChannel(100, 2)"), StartsWith("KickChannel(255, 3)"),
                            StartsWith("KickChannel(30, 0)")));
    EXPECT_THAT(callsStartingWith("RumbleChannel"), ElementsAre(StartsWith("RumbleChannel(30, 0.5, 7)")));
    EXPECT_THAT(callsStartingWith("ShotChannel"), ElementsAre(StartsWith("ShotChannel(100, 20, 0.25, 2)")));
    EXPECT_THAT(kicksComing(), ElementsAre(100, 255, 100, 30));
}

TEST_F(DeviceLibraryTest, KnucklesFixIsToldOnlyWhileNotifyIsSet) {
    deviceLibrary().notifyKnucklesFix = false;
    deviceLibrary().kick(90, 2);
    deviceLibrary().kickAndRumble(90, 10, 0.1f, 2);
    EXPECT_TRUE(kicksComing().empty());
    EXPECT_EQ(callsStartingWith("KickChannel").size(), 1u);
}

// Each output is told as sent, in the order the device library has it: a
// kick is told coming before the call and told kicked after it, and a kick
// and rumble is one call told as a kick, then a rumble.
TEST_F(DeviceLibraryTest, TheListenerHearsEachOutputInOrderWithWhatWasSent) {
    outputChannel(1).setMaximumPower(90);  // "Rifle Bolt", code 3
    deviceLibrary().kick(300, 2);
    deviceLibrary().rumble(200, 0.5f, 3);
    deviceLibrary().kickAndRumble(150, 60, 0.25f, 3);
    deviceLibrary().notifyKnucklesFix = false;
    deviceLibrary().kickAndRumble(70, 20, 0.0f, 2);
    struct Expected {
        Kind kind;
        int power;
        float durationSeconds;
    };
    const Expected expected[] = {
        {Kind::KickComing, 44, 0.0f}, {Kind::Kicked, 44, 0.0f},  {Kind::Rumbled, 90, 0.5f},
        {Kind::KickComing, 90, 0.0f}, {Kind::Kicked, 90, 0.0f},  {Kind::Rumbled, 60, 0.25f},
        {Kind::Kicked, 70, 0.0f},     {Kind::Rumbled, 20, 0.0f},
    };
    ASSERT_EQ(recorder.outputs.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(recorder.outputs[i].kind, expected[i].kind) << "output " << i;
        EXPECT_EQ(recorder.outputs[i].power, expected[i].power) << "output " << i;
        EXPECT_EQ(recorder.outputs[i].durationSeconds, expected[i].durationSeconds) << "output " << i;
    }
}

TEST_F(DeviceLibraryTest, StopAllStopsEveryRumble) {
    deviceLibrary().stopAll();
    EXPECT_THAT(callsStartingWith("Rumble("), ElementsAre(StartsWith("Rumble(0, 0.0)")));
    EXPECT_EQ(companionLog(), "");
}

TEST_F(DeviceLibraryTest, SetActiveReachesTheLibrary) {
    deviceLibrary().setActive(false);
    deviceLibrary().setActive(true);
    EXPECT_THAT(callsStartingWith("SetActive"), ElementsAre(StartsWith("SetActive(0)"), StartsWith("SetActive(1)")));
}
