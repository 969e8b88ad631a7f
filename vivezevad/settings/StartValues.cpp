#include "StartValues.h"

#include "ChannelParameters.h"
#include "devices/OutputChannel.h"

PresetChannelRecord startValuesRecord(const OutputChannel& channel) {
    using namespace start_values;
    PresetChannelRecord r;
    r.kickThreshold = kKickThreshold;
    r.bigRumbleThreshold = kBigRumbleThreshold;
    r.rumbleThreshold = kRumbleThreshold;
    r.kickPower = kKickPower;
    r.listenLeft = r.listenRight = true;
    r.leftAsKick = r.rightAsKick = true;
    r.leftAsRumble = r.rightAsRumble = true;
    r.minRumbleDuration = kMinRumbleDuration;
    r.minShotDelay = kMinShotDelay;
    // Not start values of their own: the channel keeps what it was made with.
    r.backwardCompatibility = channel.backwardCompatibility;
    r.nativeKickPowerCoef = channel.nativeKickPowerCoef;
    r.nativeRumblePowerCoef = channel.nativeRumblePowerCoef;
    r.nativeDurationCoef = channel.nativeDurationCoef;
    return r;
}

void applyStartValues(OutputChannel& channel) {
    ClampReport unused;  // the start values are within range
    applyChannelRecord(channel, startValuesRecord(channel), -1, unused);
    channel.setNativeEnabled(true);
}

void applyStartValuesToAllChannels() {
    for (int slot = 0; slot < kChannelCount; ++slot) applyStartValues(outputChannel(slot));
}
