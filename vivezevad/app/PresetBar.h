// The preset bar: the preset selector with "Save preset" and "Delete
// preset". Its items are the presets of "Profils.txt" but "last", in file
// order, then "<new>". While a game renders the VR scene, "Use this preset
// for <game>" binds the selected preset to it ("Games.txt"); a bound game
// brings its preset in, and the user's own comes back when no game is left.
#pragma once

#include <windows.h>

enum PresetBarId {
    kIdPresetHeading = 172,
    kIdPresetSelector = 125,
    kIdPresetIcon = 188,
    kIdSavePreset = 127,
    kIdDeletePreset = 128,
    kIdPresetPanel = 174,
    kIdUseForGame = 1762,
};

// Posted by the runtime client's poll thread when the scene's game changed.
constexpr UINT kSceneGameMessage = WM_APP + 12;

// Fills the selector from the loaded presets.
void fillPresetSelector(HWND selector);
// Shows the start-up choice: "last" as text with nothing selected, or item 0.
void showStartupPreset();
void selectPreset(int item);  // the selector's selection change
void savePreset();            // command 127
void deletePreset();          // command 128
// kSceneGameMessage: the game control follows the scene's game, whose
// preset is applied when it is bound.
void showSceneGame();
// The runtime client tells `window` of every change of the scene's game.
void followSceneGames(HWND window);
void useSelectedPresetForGame();  // command kIdUseForGame
