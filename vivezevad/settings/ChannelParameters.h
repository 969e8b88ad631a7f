// The one way a channel's tunable parameters are set as a whole, by a
// preset or by the start values: held to the controls' ranges first, then
// set field by field (percents, backward compatibility and the rumble
// threshold through their setters, so their 0..255 twins follow).
#pragma once

#include "Preset.h"

class OutputChannel;

// Gives `channel` the record's values, each held within its control's range
// (what was changed is added to `report`, under slot `slot`'s channel name).
// The record's native-enabled flag is not applied.
void applyChannelRecord(OutputChannel& channel, PresetChannelRecord record, int slot, ClampReport& report);
