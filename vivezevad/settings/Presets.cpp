/*
 * Bridges presets and the live state: capturing reads each output channel's record and the
 * knuckles-fix parameters, and applying writes them back with every clamp gathered into one report
 * and one log line.
 */
#include "Presets.h"

#include "ChannelParameters.h"
#include "KnucklesFixParameters.h"
#include "common/Log.h"
#include "PresetFile.h"
#include "devices/OutputChannel.h"

// Slot i of a preset is output channel i, so both counts must agree.
static_assert(kPresetSlotCount == kChannelCount);

Preset capturePreset(std::string_view name) {
    Preset preset;
    for (int slot = 0; slot < kChannelCount; ++slot)
        preset.channels[slot] = captureChannelRecord(outputChannel(slot), std::string(name));
    const KnucklesFixParameters& fix = knucklesFixParameters();
    preset.knucklesFixEnabled = fix.knucklesFixEnabled();
    preset.freezeDuration = fix.freezeDuration();
    preset.acceleroMaxRaw = fix.acceleroMaxRaw();
    return preset;
}

void applyPreset(const Preset& preset) {
    ClampReport clamped;
    for (int slot = 0; slot < kChannelCount; ++slot)
        applyChannelRecord(outputChannel(slot), preset.channels[slot], slot, clamped);
    // Clamped in local copies because the preset is const; the enabled flag has no range and
    // passes as it is.
    int32_t freezeDuration = preset.freezeDuration;
    float acceleroMaxRaw = preset.acceleroMaxRaw;
    clampKnucklesFixToControls(freezeDuration, acceleroMaxRaw, clamped);
    if (!clamped.empty()) logLine("%s", clampReportLine(preset.name(), clamped).c_str());
    KnucklesFixParameters& fix = knucklesFixParameters();
    fix.setKnucklesFixEnabled(preset.knucklesFixEnabled);
    fix.setAcceleroMaxRaw(acceleroMaxRaw);
    fix.setFreezeDuration(freezeDuration);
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
