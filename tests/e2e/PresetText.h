// Lines of "Profils.txt" written by hand, as a user's file would be: seven
// channel records of 18 tokens and the three knuckles-fix values.
#pragma once

#include <array>
#include <cstdio>
#include <string>

// One channel record's seventeen values, in the order line() writes them after the name. The
// defaults are what an untouched channel holds, so PresetText{"last"} on its own matches the file
// that a first exit writes.
struct ChannelTokens {
    int kickThreshold = 50, bigRumbleThreshold = 50, kickPower = 50, minRumbleDuration = 1;
    int listenLeft = 1, listenRight = 1, leftAsKick = 1, rightAsKick = 1, leftAsRumble = 1, rightAsRumble = 1;
    int minShotDelay = 10, backwardCompatibility = 0, nativeEnabled = 1;
    int nativeKickPowerCoef = 100, nativeRumblePowerCoef = 100, nativeDurationCoef = 100, rumbleThreshold = 50;
};

struct PresetText {
    std::string name;
    // Index 6 is the "All" channel, the seventh record on the line.
    std::array<ChannelTokens, 7> channels{};
    int knucklesFixEnabled = 0;
    int freezeDuration = 40;
    float acceleroMaxRaw = 20480.0f;

    std::string line() const {
        std::string out;
        for (const ChannelTokens& c : channels) {
            out += name;
            for (int v : {c.kickThreshold, c.bigRumbleThreshold, c.kickPower, c.minRumbleDuration, c.listenLeft,
                          c.listenRight, c.leftAsKick, c.rightAsKick, c.leftAsRumble, c.rightAsRumble, c.minShotDelay,
                          c.backwardCompatibility, c.nativeEnabled, c.nativeKickPowerCoef, c.nativeRumblePowerCoef,
                          c.nativeDurationCoef, c.rumbleThreshold})
                out += " " + std::to_string(v);
            // The trailing blank separates this record from the next record's name, and the
            // seventh record from the three global values.
            out += " ";
        }
        char accel[32];
        // "%f" writes six decimals of the float's stored value, so 6 * 409.6f comes out as
        // "2457.600098".
        snprintf(accel, sizeof accel, "%f", static_cast<double>(acceleroMaxRaw));
        return out + std::to_string(knucklesFixEnabled) + " " + std::to_string(freezeDuration) + " " + accel;
    }
};
