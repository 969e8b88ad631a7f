#include "Presets.h"

#include "KnucklesFixParameters.h"
#include "PresetFile.h"
#include "devices/OutputChannel.h"

static_assert(kPresetSlotCount == kChannelCount);

Preset capturePreset(std::string_view name) {
    Preset preset;
    for (int slot = 0; slot < kChannelCount; ++slot) {
        const OutputChannel& c = outputChannel(slot);
        PresetChannelRecord& r = preset.channels[slot];
        r.name = name;
        r.kickThreshold = c.kickThreshold;
        r.bigRumbleThreshold = c.bigRumbleThreshold;
        r.kickPower = c.kickPower;
        r.minRumbleDuration = c.minRumbleDuration;
        r.listenLeft = c.listenLeft;
        r.listenRight = c.listenRight;
        r.leftAsKick = c.leftAsKick;
        r.rightAsKick = c.rightAsKick;
        r.leftAsRumble = c.leftAsRumble;
        r.rightAsRumble = c.rightAsRumble;
        r.minShotDelay = c.minShotDelay;
        r.backwardCompatibility = c.backwardCompatibility;
        r.nativeEnabled = c.nativeEnabled;
        r.nativeKickPowerCoef = c.nativeKickPowerCoef;
        r.nativeRumblePowerCoef = c.nativeRumblePowerCoef;
        r.nativeDurationCoef = c.nativeDurationCoef;
        r.rumbleThreshold = c.rumbleThreshold;
    }
    const KnucklesFixParameters& fix = knucklesFixParameters();
    preset.knucklesFixEnabled = fix.knucklesFixEnabled();
    preset.freezeDuration = fix.freezeDuration();
    preset.acceleroMaxRaw = fix.acceleroMaxRaw();
    return preset;
}

void applyPreset(const Preset& preset) {
    for (int slot = 0; slot < kChannelCount; ++slot) {
        OutputChannel& c = outputChannel(slot);
        const PresetChannelRecord& r = preset.channels[slot];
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
    KnucklesFixParameters& fix = knucklesFixParameters();
    fix.setKnucklesFixEnabled(preset.knucklesFixEnabled);
    fix.setAcceleroMaxRaw(preset.acceleroMaxRaw);
    fix.setFreezeDuration(preset.freezeDuration);
}

StartupPresetChoice applyStartupPreset(const PresetList& presets) {
    StartupPresetChoice choice = chooseStartupPreset(presets);
    if (choice.presetIndex >= 0) applyPreset(presets[choice.presetIndex]);
    selectTargetedChannel(kAllChannelCode);
    return choice;
}

// One rewrite removes the old "last" and adds the new one, so the file is
// never left without it.
void storeLastPreset() { movePresetLineToEnd(capturePreset(kLastPresetName)); }
