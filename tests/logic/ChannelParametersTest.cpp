/*
 * Tests the kChannelParameters table, whose rows each get and set one value of an OutputChannel
 * and carry a range, an optional start value, a type and whether a preset applies them. Each row
 * goes through capturing a PresetChannelRecord, formatting and parsing preset text, applying a
 * record back with clamping, and applying start values. Channels are rebuilt and given start
 * values before each test and rebuilt after it, so no test sees another's channel values.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "settings/ChannelParameters.h"
#include "settings/StartValues.h"

namespace {

class ChannelParameters : public ::testing::Test {
protected:
    void SetUp() override {
        createOutputChannels(false, true);
        applyStartValuesToAllChannels();
    }
    void TearDown() override { createOutputChannels(false, true); }
};

// A value of the parameter's range that differs from `avoid`, and differs
// between neighbouring rows and slots, so that two swapped rows show.
int32_t otherValue(const ChannelParameter& parameter, int row, int slot, int32_t avoid) {
    const int32_t span = parameter.range.maximum - parameter.range.minimum + 1;
    // This spreads rows and slots over the range; e.g. range 0..100 (span 101), row 2, slot 2: 0 +
    // (14 + 6 + 1) % 101 = 21.
    int32_t value = parameter.range.minimum + (row * 7 + slot * 3 + 1) % span;
    // On a clash it steps one further and wraps the maximum back to the minimum: 21 becomes 22,
    // and 100 would become 0.
    if (value == avoid) value = parameter.range.minimum + (value - parameter.range.minimum + 1) % span;
    return value;
}

}  // namespace

TEST_F(ChannelParameters, EachRowSetsTheOneValueItReadsAndNoOther) {
    for (size_t row = 0; row < kChannelParameters.size(); ++row) {
        const ChannelParameter& parameter = kChannelParameters[row];
        SCOPED_TRACE(row);
        OutputChannel& channel = outputChannel(2);
        const PresetChannelRecord before = captureChannelRecord(channel, "x");
        // Avoiding the current value makes each set a real change, so a row that writes the wrong
        // field shows in the captured record.
        const int32_t value = otherValue(parameter, static_cast<int>(row), 2, parameter.get(channel));
        parameter.set(channel, value);
        EXPECT_EQ(parameter.get(channel), value);
        PresetChannelRecord expected = before;
        setRecordValue(parameter, expected, value);
        EXPECT_EQ(captureChannelRecord(channel, "x"), expected);
        // Restores the row's old value so every row starts from the same channel.
        parameter.set(channel, recordValue(parameter, before));
    }
}

TEST_F(ChannelParameters, EveryParameterSurvivesCaptureTextParseAndApply) {
    Preset preset;
    for (int slot = 0; slot < kChannelCount; ++slot) {
        OutputChannel& channel = outputChannel(slot);
        for (size_t row = 0; row < kChannelParameters.size(); ++row) {
            const ChannelParameter& parameter = kChannelParameters[row];
            // Every slot and row gets its own value, so two swapped slots or rows would fail the
            // comparisons below.
            parameter.set(channel, otherValue(parameter, static_cast<int>(row), slot, parameter.get(channel)));
        }
        preset.channels[slot] = captureChannelRecord(channel, "round_trip");
    }
    std::istringstream text(formatPresetLine(preset));
    const std::optional<Preset> parsed = parsePreset(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, preset);

    // Fresh start values mean the read-back below can pass only if apply brings the parsed values
    // in.
    createOutputChannels(false, true);
    applyStartValuesToAllChannels();
    for (int slot = 0; slot < kChannelCount; ++slot) {
        OutputChannel& channel = outputChannel(slot);
        const PresetChannelRecord before = captureChannelRecord(channel, "before");
        ClampReport report;
        applyChannelRecord(channel, parsed->channels[slot], slot, report);
        // All values came from their ranges, so nothing should be clamped.
        EXPECT_TRUE(report.empty());
        for (size_t row = 0; row < kChannelParameters.size(); ++row) {
            const ChannelParameter& parameter = kChannelParameters[row];
            SCOPED_TRACE(testing::Message() << "slot " << slot << " row " << row);
            // Rows a preset does not apply must keep the channel's own value.
            const int32_t expected = recordValue(parameter, parameter.presetApplies ? preset.channels[slot] : before);
            EXPECT_EQ(parameter.get(channel), expected);
        }
        // Percents go through their setters: the 0..255 twins follow.
        EXPECT_EQ(channel.kickPower255, channel.kickPower * 255 / 100);
        EXPECT_EQ(channel.rumbleThreshold255, channel.rumbleThreshold * 255 / 100);
        EXPECT_EQ(channel.bigRumbleThreshold255, channel.bigRumbleThreshold * 255 / 100);
        EXPECT_EQ(channel.kickThreshold255, channel.kickThreshold * 255 / 100);
    }
}

TEST_F(ChannelParameters, StartValuesLieWithinTheirRangesAndReachTheChannel) {
    OutputChannel& channel = outputChannel(4);
    for (size_t row = 0; row < kChannelParameters.size(); ++row) {
        const ChannelParameter& parameter = kChannelParameters[row];
        // Every row is first moved off its start value (off -1 when it has none), so the checks
        // below see applyStartValues act.
        parameter.set(channel, otherValue(parameter, static_cast<int>(row), 4, parameter.startValue.value_or(-1)));
    }
    const PresetChannelRecord own = captureChannelRecord(channel, "x");
    applyStartValues(channel);
    for (size_t row = 0; row < kChannelParameters.size(); ++row) {
        const ChannelParameter& parameter = kChannelParameters[row];
        SCOPED_TRACE(row);
        if (!parameter.startValue) {
            EXPECT_EQ(parameter.get(channel), recordValue(parameter, own));  // keeps its own
            continue;
        }
        EXPECT_GE(*parameter.startValue, parameter.range.minimum);
        EXPECT_LE(*parameter.startValue, parameter.range.maximum);
        EXPECT_EQ(parameter.get(channel), *parameter.startValue);
    }
}

// For Number rows it tries one past each end and the int32 extremes. Each apply must hold the
// value at the bound and report exactly that one change.
TEST_F(ChannelParameters, HandEditedValuesAreClampedAtBothEndsOfTheirRange) {
    for (const ChannelParameter& parameter : kChannelParameters) {
        if (parameter.type != ParameterType::Number) continue;
        SCOPED_TRACE(parameter.what);
        struct Case {
            int32_t edited, held;
        };
        const Case cases[] = {
            {parameter.range.minimum - 1, parameter.range.minimum},
            {std::numeric_limits<int32_t>::min(), parameter.range.minimum},
            {parameter.range.maximum + 1, parameter.range.maximum},
            {std::numeric_limits<int32_t>::max(), parameter.range.maximum},
        };
        for (const Case& c : cases) {
            OutputChannel& channel = outputChannel(1);
            PresetChannelRecord record = captureChannelRecord(channel, "hand");
            setRecordValue(parameter, record, c.edited);
            ClampReport report;
            applyChannelRecord(channel, record, 1, report);
            EXPECT_EQ(parameter.get(channel), c.held);
            ASSERT_EQ(report.size(), 1u);
            // Slot 1 is reported as "Rifle Bolt " followed by the row's name.
            EXPECT_EQ(report[0].what, std::string("Rifle Bolt ") + parameter.what);
            EXPECT_EQ(report[0].from, c.edited);
            EXPECT_EQ(report[0].to, c.held);
        }
    }
}

TEST_F(ChannelParameters, ClampReportNamesAChannelsValuesInTheSettingsPagesOrder) {
    // Slot 0 is reported as Rifle Butt. -1000 has to be out of range for each of the nine Number
    // values named below, since each must be reported.
    PresetChannelRecord record = captureChannelRecord(outputChannel(0), "hand");
    for (const ChannelParameter& parameter : kChannelParameters)
        if (parameter.type == ParameterType::Number) setRecordValue(parameter, record, -1000);
    ClampReport report;
    // clampToControls works on the record alone, with no channel, and must report in the order
    // listed below.
    clampToControls(record, 0, report);
    std::vector<std::string> names;
    for (const ClampedValue& value : report) names.push_back(value.what);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Rifle Butt kick threshold", "Rifle Butt big rumble threshold", "Rifle Butt rumble threshold",
                         "Rifle Butt kick power", "Rifle Butt minimum rumble duration",
                         "Rifle Butt delay between shots", "Rifle Butt native kick power multiplier",
                         "Rifle Butt native rumble power multiplier", "Rifle Butt native rumble duration multiplier"}));
}
