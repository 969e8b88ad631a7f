// The settings of pages 1 (VR compatibility), 2 (demonstration), 3 (native
// games) and 5 (knuckles fix): sliders with their caption and value labels,
// switches, headings and the demonstration buttons, and the handlers that
// keep them and the parameters in step. Per-channel settings belong to the
// targeted channel; page 5 is global. Main thread only.
#pragma once

#include <windows.h>

// Page 5's line about the VR driver: running, applying the settings or not.
constexpr int kIdDriverStatus = 1739;
// Posted by the driver status watcher's thread when the state changed.
constexpr UINT kDriverStatusMessage = WM_APP + 2;
// Page 3's line about the native games' pipe: served (and how many games
// are connected) or held by another program.
constexpr int kIdNativePipeStatus = 1741;
// Posted by the pipe server's threads when its state changed.
constexpr UINT kNativePipeStatusMessage = WM_APP + 4;

// Page 1's line about the link to the VR runtime.
constexpr int kIdVrRuntimeStatus = 1745;
// Posted by the runtime client's poll thread when its state changed.
constexpr UINT kVrRuntimeStatusMessage = WM_APP + 5;
// Page 1's "Start with the VR runtime" switch (the runtime's auto-launch
// flag) and its caption while the flag cannot be known.
constexpr int kIdStartWithVrRuntimeSwitch = 1760;
constexpr int kIdStartWithVrRuntimeCaption = 1761;

// Creates the controls of page 1, 2, 3 or 5 on the main window, from the
// current parameters.
void buildSettingsPage(int page, HWND window, HINSTANCE instance);

// WM_HSCROLL from one of the sliders: the parameter follows the position.
void onSliderMoved(HWND slider);
// A click on a switch or demonstration button; false for any other id.
bool onSettingsCommand(int id);
// WM_DRAWITEM for one of these controls; false for any other.
bool drawSettingsControl(const DRAWITEMSTRUCT& item);

// Targets the channel with this code and shows its settings.
void refreshFromTargetedChannel(int channelCode);
// After a preset was applied: the targeted channel's settings and the
// knuckles-fix settings.
void refreshAfterPreset();
// Paint: the sliders of `page` are set to their own positions again,
// without redrawing them and without taking the keyboard focus.
void refreshPageSliders(int page);
// The driver status line shows the watcher's current state (on
// kDriverStatusMessage, and when page 5 is built).
void showDriverStatus();
// The runtime status line shows the client's current state, and the
// "Start with the VR runtime" switch the runtime's flag (on
// kVrRuntimeStatusMessage, and when page 1 is built).
void showVrRuntimeStatus();
// The switch's command (and the tray menu's): asks the runtime client to
// flip the flag; the switch follows when the runtime has answered.
void toggleStartWithVrRuntime();
// The pipe status line shows the server's current state (on
// kNativePipeStatusMessage, and when page 3 is built).
void showNativePipeStatus();
