// The demonstration patterns of the "DEMO" page: a custom single shot and
// autoshot built from the demo parameters, and five example weapons. Each
// pattern fires on the targeted channel, whose code is read at every firing.
//
// Looping patterns run on threads of their own while their running flag is
// set and their start is the current one; at most one loop runs at a time.
// Parameters and flags are single words read and written whole: a change
// takes effect at the next firing.
#pragma once

#include <atomic>

struct DemoParameters {
    std::atomic<float> shotFrequency{1.0f};   // Hz, autoshots
    std::atomic<float> rumbleDuration{0.1f};  // seconds; 0 rumbles until stopped
    std::atomic<float> kickPower{90.0f};      // percent
    std::atomic<float> rumblePower{80.0f};    // percent
    std::atomic<bool> kickEnabled{true};
    std::atomic<bool> rumbleEnabled{true};
};
DemoParameters& demoParameters();

enum class DemoLoop { AutoShot, P90, PKM, LaserGun };

// "Custom Single Shot": one singleShot on a thread of its own.
void fireSingleShot();
// "Example Sniper": one kick and rumble, on the calling thread.
void fireSniper();
// "Example M16": a three-round burst on a thread of its own.
void fireBurst();
// A looping button clicked: stops the other loops, and starts this one
// unless it was running (then it stops: the laser gun fires on release).
void toggleDemoLoop(DemoLoop loop);
bool demoLoopRunning(DemoLoop loop);
// The way out: every loop stops at its next check.
void stopDemoLoops();
