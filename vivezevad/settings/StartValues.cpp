/*
 * Builds a record of start values from the parameter table. It applies that record through the
 * same path a preset uses, then sets the parameters that presets skip.
 */
#include "StartValues.h"

#include "ChannelParameters.h"
#include "devices/OutputChannel.h"

PresetChannelRecord startValuesRecord(const OutputChannel& channel) {
    PresetChannelRecord record;
    for (const ChannelParameter& parameter : kChannelParameters)
        setRecordValue(parameter, record, parameter.startValue.value_or(parameter.get(channel)));
    return record;
}

void applyStartValues(OutputChannel& channel) {
    ClampReport unused;  // the start values are within range
    applyChannelRecord(channel, startValuesRecord(channel), -1, unused);
    // What a preset never applies still has its start value.
    for (const ChannelParameter& parameter : kChannelParameters)
        if (!parameter.presetApplies && parameter.startValue) parameter.set(channel, *parameter.startValue);
}

void applyStartValuesToAllChannels() {
    for (int slot = 0; slot < kChannelCount; ++slot) applyStartValues(outputChannel(slot));
}
