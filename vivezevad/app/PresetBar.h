// The preset bar: the preset selector with "Save preset" and "Delete
// preset". Its items are the presets of "Profils.txt" but "last", in file
// order, then "<new>". While a game renders the VR scene, "Use this preset
// for <game>" binds the selected preset to it ("Games.txt"); a bound game
// brings its preset in, and the user's own comes back when no game is left.
#pragma once

#include <windows.h>

#include "ControlIds.h"

// Fills the selector from the loaded presets.
void fillPresetSelector(HWND selector);
// Shows the start-up choice: "last" as text with nothing selected, or item 0.
void showStartupPreset(HWND window);
// The preset bar of `window`:
void selectPreset(HWND window, int item);  // the selector's selection change
void savePreset(HWND window);              // command kIdSavePreset
void deletePreset(HWND window);            // command kIdDeletePreset
// Notice::SceneGame: the game control follows the scene's game, whose
// preset is applied when it is bound.
void showSceneGame(HWND window);
void useSelectedPresetForGame(HWND window);  // command kIdUseForGame
