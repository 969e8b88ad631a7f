// The tunable parameters' start values: what every channel holds before a
// preset is applied.
#pragma once

#include "Preset.h"

class OutputChannel;

namespace start_values {
constexpr int kKickThreshold = 50;
constexpr int kBigRumbleThreshold = 50;
constexpr int kRumbleThreshold = 50;
constexpr int kKickPower = 50;
constexpr int kMinRumbleDuration = 1;
constexpr int kMinShotDelay = 10;
}  // namespace start_values

// The start values as a channel record; backward compatibility and the
// native multipliers, which have none, are the channel's own.
PresetChannelRecord startValuesRecord(const OutputChannel& channel);
// Gives one channel the start values, the way a preset's record is given.
void applyStartValues(OutputChannel& channel);
// Gives all seven channels the start values, so that every percent and its
// 0..255 twin agree from the first moment, on every channel.
void applyStartValuesToAllChannels();
