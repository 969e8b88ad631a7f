// The tunable parameters of an output channel, as one table in the order of
// a preset record's tokens: each one's type, range, start value, where it
// sits in a preset record and how a channel is read and set. Presets
// (capture, apply, the file's text, clamping), the start values and the
// settings page's sliders and switches all read it: adding a parameter is
// adding a row.
//
// A channel's parameters are set as a whole only through applyChannelRecord:
// held to the controls' ranges first, then set row by row (percents and
// backward compatibility through their setters, so that their 0..255 twins
// and the program-wide flags follow).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Preset.h"
#include "devices/OutputChannel.h"

enum class ParameterType { Number, Flag };

struct ChannelParameter {
    ParameterType type;
    const char* what;  // its name in the clamp report (numbers only: a flag is never clamped)
    ControlRange range;
    // The value every channel starts with; none: the channel keeps its own.
    std::optional<int32_t> startValue;
    // Its place in the clamp report, which lists a channel's values in the
    // order the settings pages show them; -1 for flags.
    int reportRank;
    int32_t PresetChannelRecord::*number;  // the record's field: one of these two
    bool PresetChannelRecord::*flag;
    int32_t (*get)(const OutputChannel&);
    void (*set)(OutputChannel&, int32_t);
    // False: kept in the file and captured, never applied by a preset.
    bool presetApplies;
};

namespace channel_parameter {

template <std::atomic<int32_t> OutputChannel::*field>
int32_t readNumber(const OutputChannel& channel) {
    return (channel.*field).load();
}
template <std::atomic<int32_t> OutputChannel::*field>
void storeNumber(OutputChannel& channel, int32_t value) {
    channel.*field = value;
}
template <std::atomic<bool> OutputChannel::*field>
int32_t readFlag(const OutputChannel& channel) {
    return (channel.*field).load() ? 1 : 0;
}
template <std::atomic<bool> OutputChannel::*field>
void storeFlag(OutputChannel& channel, int32_t value) {
    channel.*field = value != 0;
}
template <void (OutputChannel::*setter)(int32_t)>
void throughSetter(OutputChannel& channel, int32_t value) {
    (channel.*setter)(value);
}
template <void (OutputChannel::*setter)(bool)>
void throughFlagSetter(OutputChannel& channel, int32_t value) {
    (channel.*setter)(value != 0);
}

constexpr ChannelParameter number(const char* what, ControlRange range, std::optional<int32_t> startValue,
                                  int reportRank, int32_t PresetChannelRecord::*field,
                                  int32_t (*get)(const OutputChannel&), void (*set)(OutputChannel&, int32_t)) {
    return {ParameterType::Number, what, range, startValue, reportRank, field, nullptr, get, set, true};
}

constexpr ChannelParameter flag(std::optional<int32_t> startValue, bool PresetChannelRecord::*field,
                                int32_t (*get)(const OutputChannel&), void (*set)(OutputChannel&, int32_t),
                                bool presetApplies = true) {
    return {ParameterType::Flag, nullptr, {0, 1}, startValue, -1, nullptr, field, get, set, presetApplies};
}

using R = PresetChannelRecord;
using C = OutputChannel;
using namespace control_range;

}  // namespace channel_parameter

// In preset-file order: a record's tokens after its name.
inline constexpr std::array<ChannelParameter, kPresetChannelTokens - 1> kChannelParameters = [] {
    using namespace channel_parameter;
    return std::array<ChannelParameter, kPresetChannelTokens - 1>{
        number("kick threshold", kPercent, 50, 0, &R::kickThreshold, readNumber<&C::kickThreshold>,
               throughSetter<&C::setKickThreshold>),
        number("big rumble threshold", kPercent, 50, 1, &R::bigRumbleThreshold, readNumber<&C::bigRumbleThreshold>,
               throughSetter<&C::setBigRumbleThreshold>),
        number("kick power", kPercent, 50, 3, &R::kickPower, readNumber<&C::kickPower>,
               throughSetter<&C::setKickPower>),
        number("minimum rumble duration", kMinRumbleDuration, 1, 4, &R::minRumbleDuration,
               readNumber<&C::minRumbleDuration>, storeNumber<&C::minRumbleDuration>),
        flag(1, &R::listenLeft, readFlag<&C::listenLeft>, storeFlag<&C::listenLeft>),
        flag(1, &R::listenRight, readFlag<&C::listenRight>, storeFlag<&C::listenRight>),
        flag(1, &R::leftAsKick, readFlag<&C::leftAsKick>, storeFlag<&C::leftAsKick>),
        flag(1, &R::rightAsKick, readFlag<&C::rightAsKick>, storeFlag<&C::rightAsKick>),
        flag(1, &R::leftAsRumble, readFlag<&C::leftAsRumble>, storeFlag<&C::leftAsRumble>),
        flag(1, &R::rightAsRumble, readFlag<&C::rightAsRumble>, storeFlag<&C::rightAsRumble>),
        number("delay between shots", kMinShotDelay, 10, 5, &R::minShotDelay, readNumber<&C::minShotDelay>,
               storeNumber<&C::minShotDelay>),
        flag(std::nullopt, &R::backwardCompatibility, readFlag<&C::backwardCompatibility>,
             throughFlagSetter<&C::setBackwardCompatibility>),
        // A preset's native flag is written and read but never applied; the
        // start values turn it on.
        flag(1, &R::nativeEnabled, readFlag<&C::nativeEnabled>, throughFlagSetter<&C::setNativeEnabled>, false),
        number("native kick power multiplier", kNativeCoef, std::nullopt, 6, &R::nativeKickPowerCoef,
               readNumber<&C::nativeKickPowerCoef>, storeNumber<&C::nativeKickPowerCoef>),
        number("native rumble power multiplier", kNativeCoef, std::nullopt, 7, &R::nativeRumblePowerCoef,
               readNumber<&C::nativeRumblePowerCoef>, storeNumber<&C::nativeRumblePowerCoef>),
        number("native rumble duration multiplier", kNativeCoef, std::nullopt, 8, &R::nativeDurationCoef,
               readNumber<&C::nativeDurationCoef>, storeNumber<&C::nativeDurationCoef>),
        number("rumble threshold", kPercent, 50, 2, &R::rumbleThreshold, readNumber<&C::rumbleThreshold>,
               throughSetter<&C::setRumbleThreshold>),
    };
}();

// The row of the record field `field` (numbers or flags); a field with no
// row does not compile where the row is looked up at compile time.
constexpr const ChannelParameter& channelParameter(int32_t PresetChannelRecord::*field) {
    for (const ChannelParameter& parameter : kChannelParameters)
        if (parameter.number == field) return parameter;
    throw "no such channel parameter";
}
constexpr const ChannelParameter& channelParameter(bool PresetChannelRecord::*field) {
    for (const ChannelParameter& parameter : kChannelParameters)
        if (parameter.flag == field) return parameter;
    throw "no such channel parameter";
}

// The parameter's value in a record (a flag as 0 or 1), and setting it.
int32_t recordValue(const ChannelParameter& parameter, const PresetChannelRecord& record);
void setRecordValue(const ChannelParameter& parameter, PresetChannelRecord& record, int32_t value);

// The channel's parameters as a record named `name`.
PresetChannelRecord captureChannelRecord(const OutputChannel& channel, const std::string& name);

// Gives `channel` the record's values, each held within its control's range
// (what was changed is added to `report`, under slot `slot`'s channel name).
// The record's native-enabled flag is not applied.
void applyChannelRecord(OutputChannel& channel, PresetChannelRecord record, int slot, ClampReport& report);
