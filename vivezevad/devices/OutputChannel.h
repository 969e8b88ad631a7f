// The seven output channels: one record per device-library channel (six
// named channels and "All"), each with the parameters that turn VR
// controller vibrations and native-game requests into kicks and rumbles.
//
// Channels are read and written from many threads without a lock; every
// field is a lone atomic word or byte.
#pragma once

#include <atomic>
#include <cstdint>

#include "../common/Listener.h"

class OutputChannel {
public:
    void reset(bool backwardCompatibility, bool nativeEnabled, int32_t channelCode);

    void setKickThreshold(int32_t percent);
    void setRumbleThreshold(int32_t percent);
    void setBigRumbleThreshold(int32_t percent);
    void setKickPower(int32_t percent);
    void setBackwardCompatibility(bool on);
    void setNativeEnabled(bool on);
    void stampOutputTime();
    // The user's "Maximum power" (0..255, clamped): no output to this
    // channel reaches the device library stronger (see PowerCap.h).
    void setMaximumPower(int32_t power);

    std::atomic<bool> backwardCompatibility{false};
    std::atomic<bool> nativeEnabled{false};
    std::atomic<int32_t> kickThreshold{127};
    std::atomic<int32_t> kickThreshold255{51};
    std::atomic<int32_t> rumbleThreshold{127};
    std::atomic<int32_t> rumbleThreshold255{1};
    std::atomic<int32_t> bigRumbleThreshold{127};
    std::atomic<int32_t> bigRumbleThreshold255{51};
    std::atomic<int32_t> kickPower{80};  // matches kickPower255 = 204 (80 % of 255)
    std::atomic<int32_t> kickPower255{204};
    std::atomic<uint64_t> lastOutputTime{0};  // steady clock, nanoseconds
    std::atomic<int32_t> channelCode{0};
    std::atomic<bool> listenLeft{true};
    std::atomic<bool> listenRight{true};
    std::atomic<bool> leftAsKick{true};
    std::atomic<bool> leftAsRumble{true};
    std::atomic<bool> rightAsKick{true};
    std::atomic<bool> rightAsRumble{true};
    std::atomic<int32_t> minRumbleDuration{1};
    std::atomic<int32_t> minShotDelay{20};
    std::atomic<int32_t> nativeKickPowerCoef{100};
    std::atomic<int32_t> nativeRumblePowerCoef{100};
    std::atomic<int32_t> nativeDurationCoef{100};
    // Kept in the program's settings, not in presets: it belongs to the
    // devices on the channel, not to a game.
    std::atomic<int32_t> maximumPower{255};
};

constexpr int kChannelCount = 7;
constexpr int kAllChannelSlot = 6;
constexpr int32_t kAllChannelCode = 0;

// Channel code of each slot: 2..7 for the named channels, 0 for "All".
int32_t slotChannelCode(int slot);
const wchar_t* slotChannelName(int slot);

// The channel table. createOutputChannels runs once at start-up, before any
// thread that uses the channels exists.
void createOutputChannels(bool backwardCompatibility, bool nativeEnabled);
OutputChannel& outputChannel(int index);  // -1: the targeted channel; 0..6: that slot
void selectTargetedChannel(int32_t code);
bool noChannelBackwardCompatible();
bool noChannelNative();

// Told of every setBackwardCompatibility that changes whether VR vibrations
// must be listened to (the start-up code points it at the OpenVR client).
Notifier<bool>& backwardCompatibilityChanges();
