/*
 * Turns the runtime's haptic events into device output. Amplitude becomes a 0..255 power and
 * duration is clamped at zero. The event then goes to one channel or to each slot in turn. Each
 * channel's own settings decide whether it becomes a kick, a rumble, both or nothing.
 * lastOutputTime on each channel is read and written by every call, and it enforces the minimum
 * delay between outputs. interpretOnChannelAt takes the time as an argument, so its timing can be
 * driven with chosen numbers.
 */
#include "HapticInterpreter.h"
#include "shared/Win32Kit.h"

#include <cmath>

#include "../common/Log.h"
#include "../devices/DeviceLibrary.h"
#include "../devices/OutputChannel.h"

uint8_t hapticPower(float amplitude) {
    // NaN fails the comparison, so it falls here with negatives and zero.
    if (!(amplitude > 0.0f)) return 0;  // also NaN
    if (amplitude > 1.0f) amplitude = 1.0f;
    // 0.5 gives 127.5, truncated to 127; 1.0 gives 255.
    return static_cast<uint8_t>(static_cast<int>(amplitude * 255.0f) & 0xFF);
}

// Negative and NaN durations become 0.
float hapticDuration(float durationSeconds) { return durationSeconds > 0.0f ? durationSeconds : 0.0f; }

void handleHapticEvent(int role, float amplitude, float durationSeconds) {
    // The line is kept as the 8-bit text it has always been: "reçue" and
    // "durée" with the Windows-1252 bytes 0xE7 and 0xE9.
    logLine("OpenVR : Commande re\xE7ue de Steam : controller = %d ; puissance = %f ; dur\xE9\x65 = %f\n", role,
            static_cast<double>(amplitude * 255.0f), static_cast<double>(durationSeconds));
    uint8_t power = hapticPower(amplitude);
    float duration = hapticDuration(durationSeconds);
    OutputChannel& targeted = outputChannel(-1);
    if (targeted.channelCode != kAllChannelCode) {
        for (int slot = 0; slot < kAllChannelSlot; ++slot)
            interpretOnChannel(outputChannel(slot), role, power, duration);
    } else {
        interpretOnChannel(targeted, role, power, duration);
    }
}

void interpretOnChannel(OutputChannel& channel, int role, uint8_t power, float durationSeconds) {
    interpretOnChannelAt(channel, role, power, durationSeconds, kit::steadyNanoseconds());
}

void interpretOnChannelAt(OutputChannel& channel, int role, uint8_t power, float durationSeconds, uint64_t nowNs) {
    if (!channel.backwardCompatibility) return;

    // A vibration within the minimum delay of the channel's last output is dropped whole.
    float sinceLast = static_cast<float>(static_cast<int64_t>(nowNs - channel.lastOutputTime.load()));
    int elapsedMs = static_cast<int>(sinceLast / 1e9f * 1000.0f);
    if (elapsedMs <= channel.minShotDelay) return;

    bool left = role == kLeftHandRole;
    // Roles other than the two hands are ignored.
    if (!left && role != kRightHandRole) return;
    if (!(left ? channel.listenLeft : channel.listenRight)) return;

    // A kick does not end the call, so the same event can also rumble on this channel.
    if ((left ? channel.leftAsKick : channel.rightAsKick) && power >= channel.kickThreshold255) {
        channel.lastOutputTime = nowNs;
        deviceLibrary().kick(channel.kickPower255, channel.channelCode);
    }

    if (!(left ? channel.leftAsRumble : channel.rightAsRumble)) return;
    if (power < channel.rumbleThreshold255) return;
    float minimumSeconds = static_cast<float>(channel.minRumbleDuration) / 1000.0f;
    // With minRumbleDuration 200 and a 0.05 s event, the rumble lasts 0.2 s.
    float rumbleSeconds = durationSeconds < minimumSeconds ? minimumSeconds : durationSeconds;
    // Only two rumble strengths exist, chosen by the big-rumble threshold.
    int rumblePower = power >= channel.bigRumbleThreshold255 ? kBigRumblePower : kSmallRumblePower;
    channel.lastOutputTime = nowNs;
    deviceLibrary().rumble(rumblePower, rumbleSeconds, channel.channelCode);
}
