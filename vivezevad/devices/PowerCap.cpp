/*
 * Bounds the power sent to devices: a cap is clamped to 0..255, a call's low byte is held under
 * it, and a channel code's cap is found by scanning the named slots.
 */
#include "PowerCap.h"

#include <algorithm>

#include "OutputChannel.h"

int32_t clampPowerCap(int32_t cap) { return std::clamp<int32_t>(cap, 0, kNoPowerCap); }

uint8_t cappedPower(int power, int32_t cap) {
    return static_cast<uint8_t>(std::min<int32_t>(power & 0xFF, clampPowerCap(cap)));
}

int32_t channelPowerCap(int32_t channelCode) {
    int32_t lowest = kNoPowerCap;
    for (int slot = 0; slot < kAllChannelSlot; ++slot) {
        const OutputChannel& channel = outputChannel(slot);
        const int32_t cap = channel.maximumPower.load(std::memory_order_relaxed);
        // A slot whose code matches returns its own cap at once; with no match, caps 200, 120 and
        // 255 give 120, since lowest starts at kNoPowerCap.
        if (channel.channelCode.load(std::memory_order_relaxed) == channelCode) return cap;
        lowest = std::min(lowest, cap);
    }
    return lowest;
}
