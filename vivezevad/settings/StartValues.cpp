#include "StartValues.h"

#include "devices/OutputChannel.h"

void applyStartValues(OutputChannel& channel) {
    using namespace start_values;
    channel.setKickThreshold(kKickThreshold);
    channel.setBigRumbleThreshold(kBigRumbleThreshold);
    channel.setRumbleThreshold(kRumbleThreshold);
    channel.setKickPower(kKickPower);
    channel.leftAsKick = true;
    channel.leftAsRumble = true;
    channel.rightAsKick = true;
    channel.rightAsRumble = true;
    channel.listenLeft = true;
    channel.listenRight = true;
    channel.minRumbleDuration = kMinRumbleDuration;
    channel.minShotDelay = kMinShotDelay;
    channel.setNativeEnabled(true);
}

void applyStartValuesToAllChannels() {
    for (int slot = 0; slot < kChannelCount; ++slot) applyStartValues(outputChannel(slot));
}
