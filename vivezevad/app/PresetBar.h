// The preset bar: the preset selector with "Save preset" and "Delete
// preset". Its items are the presets of "Profils.txt" but "last", in file
// order, then "<new>".
#pragma once

#include <windows.h>

enum PresetBarId {
    kIdPresetHeading = 172,
    kIdPresetSelector = 125,
    kIdPresetIcon = 188,
    kIdSavePreset = 127,
    kIdDeletePreset = 128,
    kIdPresetPanel = 174,
};

// Fills the selector from the loaded presets.
void fillPresetSelector(HWND selector);
// Shows the start-up choice: "last" as text with nothing selected, or item 0.
void showStartupPreset();
void selectPreset(int item);  // the selector's selection change
void savePreset();            // command 127
void deletePreset();          // command 128
