// Page 1, "STEAMVR COMPATIBILITY": how the hand controllers' events become
// kicks and rumbles on the targeted channel, the link to the VR runtime and
// the runtime's "start with" flag.
#pragma once

#include <memory>

#include "Page.h"

std::unique_ptr<Page> makeSteamVRPage();

// The "Start with the VR runtime" switch's command (and the tray menu's):
// asks the runtime client to flip the flag; the switch follows when the
// runtime has answered.
void toggleStartWithVrRuntime();
