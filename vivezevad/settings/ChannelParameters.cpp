#include "ChannelParameters.h"

#include "devices/OutputChannel.h"

void applyChannelRecord(OutputChannel& c, PresetChannelRecord r, int slot, ClampReport& report) {
    clampToControls(r, slot, report);
    c.setKickThreshold(r.kickThreshold);
    c.setBigRumbleThreshold(r.bigRumbleThreshold);
    c.setKickPower(r.kickPower);
    c.listenLeft = r.listenLeft;
    c.listenRight = r.listenRight;
    c.leftAsKick = r.leftAsKick;
    c.rightAsKick = r.rightAsKick;
    c.leftAsRumble = r.leftAsRumble;
    c.rightAsRumble = r.rightAsRumble;
    c.minRumbleDuration = r.minRumbleDuration;
    c.minShotDelay = r.minShotDelay;
    c.setBackwardCompatibility(r.backwardCompatibility);
    c.nativeKickPowerCoef = r.nativeKickPowerCoef;
    c.nativeRumblePowerCoef = r.nativeRumblePowerCoef;
    c.nativeDurationCoef = r.nativeDurationCoef;
    c.setRumbleThreshold(r.rumbleThreshold);
}
