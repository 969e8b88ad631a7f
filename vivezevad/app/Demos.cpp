#include "Demos.h"

#include <windows.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "../devices/DeviceLibrary.h"
#include "../devices/OutputChannel.h"
#include "../settings/SettingValues.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kLoopCount = 4;
std::atomic<bool> running[kLoopCount] = {};
// Bumped by every start: a loop whose start is no longer the current one
// ends even if its flag was set again meanwhile (a quick off and on).
std::atomic<unsigned> currentStart{0};

int32_t targetedCode() { return outputChannel(-1).channelCode; }

void singleShot() {
    const DemoParameters& demo = demoParameters();
    const int kick = demoDevicePower(demo.kickPower);
    const int rumble = demoDevicePower(demo.rumblePower);
    if (demo.kickEnabled && demo.rumbleEnabled)
        deviceLibrary().kickAndRumble(kick, rumble, demo.rumbleDuration, targetedCode());
    else if (demo.kickEnabled)
        deviceLibrary().kick(kick, targetedCode());
    else if (demo.rumbleEnabled)
        deviceLibrary().rumble(rumble, demo.rumbleDuration, targetedCode());
}

bool stillRunning(DemoLoop loop, unsigned start) { return running[static_cast<int>(loop)] && currentStart == start; }

// Fires, then waits `period` after the firing's due time, while the loop is
// running. Due times follow one another by exactly one period, so that a
// slow firing does not stretch the rhythm; after a stall the rhythm starts
// again from now.
template <typename Fire, typename Period>
void repeat(DemoLoop loop, unsigned start, Fire fire, Period period) {
    Clock::time_point due = Clock::now();
    while (stillRunning(loop, start)) {
        fire();
        due += period();
        const Clock::time_point now = Clock::now();
        if (due < now) due = now;
        std::this_thread::sleep_until(due);
    }
}

// Charges while running (a rumble growing to full power within a second),
// fires on release: kick and rumble at the charge, for a quarter of a second
// at full charge.
void laserGun(unsigned start) {
    const Clock::time_point began = Clock::now();
    float charge = 0.0f;
    while (stillRunning(DemoLoop::LaserGun, start)) {
        std::this_thread::sleep_for(milliseconds(12));
        if (charge < 1.0f) {
            charge = std::fmin(1.0f, std::chrono::duration<float>(Clock::now() - began).count());
            deviceLibrary().rumble(static_cast<int>(charge * 255) & 0xFF, 0.0f, targetedCode());
        }
    }
    const int released = static_cast<int>(charge * 255) & 0xFF;
    deviceLibrary().kickAndRumble(released, released, charge * 0.25f, targetedCode());
}

void runLoop(DemoLoop loop, unsigned start) {
    switch (loop) {
        case DemoLoop::AutoShot:
            repeat(loop, start, singleShot, [] {
                return milliseconds(static_cast<int>(1000.0f / std::fmax(demoParameters().shotFrequency.load(), 1.0f)));
            });
            break;
        case DemoLoop::P90:
            repeat(
                loop, start, [] { deviceLibrary().kickAndRumble(56, 125, 0.05f, targetedCode()); },
                [] { return milliseconds(62); });
            break;
        case DemoLoop::PKM:
            repeat(
                loop, start, [] { deviceLibrary().kickAndRumble(130, 255, 0.2f, targetedCode()); },
                [] { return milliseconds(90); });
            break;
        case DemoLoop::LaserGun:
            laserGun(start);
            break;
    }
}

// Patterns outlive the click that started them: their threads are detached.
template <typename Pattern>
void onItsOwnThread(Pattern pattern) {
    try {
        std::thread(pattern).detach();
    } catch (const std::system_error&) {
        // No thread to be had: this demo does not fire.
    }
}

}  // namespace

DemoParameters& demoParameters() {
    static DemoParameters parameters;
    return parameters;
}

void fireSingleShot() { onItsOwnThread(singleShot); }

void fireSniper() { deviceLibrary().kickAndRumble(255, 255, 0.25f, targetedCode()); }

void fireBurst() {
    onItsOwnThread([] {
        for (int round = 0; round < 3; ++round) {
            deviceLibrary().kickAndRumble(79, 153, 0.1f, targetedCode());
            std::this_thread::sleep_for(milliseconds(71));
        }
    });
}

void toggleDemoLoop(DemoLoop loop) {
    const int index = static_cast<int>(loop);
    for (int other = 0; other < kLoopCount; ++other)
        if (other != index) running[other] = false;
    const bool on = !running[index];
    running[index] = on;
    if (!on) return;
    const unsigned start = ++currentStart;
    onItsOwnThread([loop, start] { runLoop(loop, start); });
}

bool demoLoopRunning(DemoLoop loop) { return running[static_cast<int>(loop)]; }

void stopDemoLoops() {
    for (auto& flag : running) flag = false;
    ++currentStart;
}
