// Presets meet the live state: capturing the channels and the knuckles-fix
// parameters under a name, applying a preset, choosing the preset at
// start-up and keeping the state as "last" when the program ends.
#pragma once

#include <string_view>

#include "Preset.h"

// For slot 0..6, the channel's parameters under `name`; then the
// knuckles-fix parameters.
Preset capturePreset(std::string_view name);

// Gives every channel the preset's parameters (percents, backward
// compatibility and the rumble threshold, last, through their setters so
// their 0..255 twins follow) and the knuckles-fix parameters (passed on to
// the VR driver). A channel's native-enabled flag is kept as it is. Values
// outside their control's range (a hand-edited file) are clamped, and one
// log line names the preset and what was clamped.
void applyPreset(const Preset& preset);

// Start-up: applies chooseStartupPreset's choice, if any, and makes "All"
// the targeted channel. The main window shows the returned choice in its
// selector.
StartupPresetChoice applyStartupPreset(const PresetList& presets);

// The program's end (window destroyed, session ending): the current state
// becomes the file's last line, "last", replacing any earlier "last" line.
void storeLastPreset();
