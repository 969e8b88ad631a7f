// The tunable parameters' start values (the parameter table's column): what
// every channel holds before a preset is applied.
#pragma once

#include "Preset.h"

class OutputChannel;

// The start values as a channel record; parameters without one (backward
// compatibility, the native multipliers) are the channel's own.
PresetChannelRecord startValuesRecord(const OutputChannel& channel);
// Gives one channel the start values, the way a preset's record is given,
// then those a preset never applies (the native flag, on).
void applyStartValues(OutputChannel& channel);
// Gives all seven channels the start values, so that every percent and its
// 0..255 twin agree from the first moment, on every channel.
void applyStartValuesToAllChannels();
