// A game loop that fires a weapon through the Talonix SDK.
//
// 90 frames a second for a few seconds, the trigger held: a three-round
// burst every half second, each round a kick on both rifle channels and a
// short rumble on the vest. It prints the battery level once the companion
// has told it, and what became of the requests at the end. Start the
// Talonix Vivezevad companion before or after it: the library connects
// whenever the companion is there.
//
// Build (any Windows C++11 compiler):
//   MSVC:    cl /EHsc weapon_loop.cpp
//   MinGW:   g++ -O2 -o weapon_loop.exe weapon_loop.cpp
#define TALONIX_IMPLEMENTATION  // in exactly one file of the game
#include "../talonix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kFramesPerSecond = 90;

// The weapon: rounds per burst, frames between rounds and between bursts.
struct Weapon {
    int roundsPerBurst;
    int framesBetweenRounds;
    int framesBetweenBursts;
    int kickPower;
    int rumblePower;
    int rumbleMs;
};
const Weapon kBurstRifle = {3, 6, 45, 220, 90, 60};

void fire(talonix::Client &talonix, const Weapon &weapon) {
    // Neither call waits: a companion that is absent or busy costs the frame nothing.
    talonix.kick(weapon.kickPower, talonix::Target::Rifles);
    talonix.rumble(weapon.rumblePower, weapon.rumbleMs, talonix::Target::Vest);
}

void printHelp() {
    std::printf(
        "Usage: weapon_loop [--seconds S]\n"
        "\n"
        "A game loop at %d frames a second, S seconds long (default 3): a three-round burst\n"
        "every half second, each round a kick on both rifle channels and a rumble on the vest,\n"
        "sent to the Talonix Vivezevad companion through the SDK. Prints the battery level once\n"
        "the companion has reported it, and at the end how many requests were sent or dropped.\n",
        kFramesPerSecond);
}

}  // namespace

int main(int argc, char **argv) {
    int seconds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            printHelp();
            return 0;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else {
            printHelp();
            return 2;
        }
    }
    if (seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "weapon_loop: --seconds must be 1..3600\n");
        return 2;
    }

    talonix::Client talonix;
    if (!talonix) {
        std::fprintf(stderr, "weapon_loop: %s\n", talonix::toString(talonix.error()));
        return 1;
    }

    const Weapon &weapon = kBurstRifle;
    bool batteryShown = false;
    int roundsLeft = 0, framesToNextRound = 0, framesToNextBurst = 0;
    for (int frame = 0; frame < seconds * kFramesPerSecond; ++frame) {
        if (framesToNextBurst-- == 0) {
            roundsLeft = weapon.roundsPerBurst;
            framesToNextRound = 0;
            framesToNextBurst = weapon.framesBetweenBursts - 1;
        }
        if (roundsLeft > 0 && framesToNextRound-- == 0) {
            fire(talonix, weapon);
            --roundsLeft;
            framesToNextRound = weapon.framesBetweenRounds - 1;
        }
        int level = 0;
        if (!batteryShown && talonix.batteryLevel(level) == talonix::Error::Ok) {
            std::printf("battery level: %d\n", level);
            std::fflush(stdout);
            batteryShown = true;
        }
        Sleep(1000 / kFramesPerSecond);  // the rest of the frame's work
    }

    talonix.flush(1000);  // leaving: let the last round go out
    talonix::Stats stats = talonix.stats();
    if (!batteryShown) std::printf("battery level: unknown (no companion answered)\n");
    std::printf("requests %lu, sent %lu, dropped %lu late and %lu for a full queue, connections %lu\n", stats.requests,
                stats.sent, stats.dropped_late, stats.dropped_queue_full, stats.connections);
    return 0;
}
