/*
 * Moves values between a channel, a preset record and the kChannelParameters rows, reaching each
 * record field through the row's member pointer and each channel value through the row's get and
 * set.
 */
#include "ChannelParameters.h"

int32_t recordValue(const ChannelParameter& parameter, const PresetChannelRecord& record) {
    if (parameter.type == ParameterType::Flag) return record.*parameter.flag ? 1 : 0;
    return record.*parameter.number;
}

void setRecordValue(const ChannelParameter& parameter, PresetChannelRecord& record, int32_t value) {
    if (parameter.type == ParameterType::Flag)
        record.*parameter.flag = value != 0;
    else
        record.*parameter.number = value;
}

PresetChannelRecord captureChannelRecord(const OutputChannel& channel, const std::string& name) {
    PresetChannelRecord record;
    record.name = name;
    for (const ChannelParameter& parameter : kChannelParameters)
        setRecordValue(parameter, record, parameter.get(channel));
    return record;
}

// The record is a copy, so clamping leaves the caller's record untouched. Rows with presetApplies
// false are captured but skipped here.
void applyChannelRecord(OutputChannel& channel, PresetChannelRecord record, int slot, ClampReport& report) {
    clampToControls(record, slot, report);
    for (const ChannelParameter& parameter : kChannelParameters)
        if (parameter.presetApplies) parameter.set(channel, recordValue(parameter, record));
}
