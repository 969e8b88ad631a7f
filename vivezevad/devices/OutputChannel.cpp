/*
 * Holds the seven channel records in a fixed table indexed by slot, plus the targeted slot and two
 * summary flags. The flags say that no channel listens to VR vibrations, or to native requests.
 * Setters store a percent together with its 0..255 form. setBackwardCompatibility and
 * setNativeEnabled keep the summary flags current by scanning the table, and the former also tells
 * listeners. createOutputChannels must run before anything reads the table.
 */
#include "OutputChannel.h"

#include <array>

#include "PowerCap.h"
#include "shared/SteadyClock.h"

namespace {

constexpr std::array<int32_t, kChannelCount> kSlotCodes{2, 3, 4, 5, 6, 7, 0};
constexpr std::array<const wchar_t*, kChannelCount> kSlotNames{L"Rifle Butt", L"Rifle Bolt", L"Pistol 1", L"Pistol 2",
                                                               L"Other",      L"Vest",       L"All"};

std::array<OutputChannel, kChannelCount> channels;
std::atomic<int> targetedSlot{0};
std::atomic<bool> noBackwardCompatible{true};
std::atomic<bool> noNative{true};
Notifier<bool> backwardCompatibilityNotifier;

// percent × 255 / 100 in 32-bit integer arithmetic; computed wide so that
// out-of-range percents wrap instead of overflowing.
int32_t scaleTo255(int32_t percent) { return static_cast<int32_t>(static_cast<int64_t>(percent) * 255 / 100); }

bool targetedIsAll() { return targetedSlot.load() == kAllChannelSlot; }

}  // namespace

int32_t slotChannelCode(int slot) { return kSlotCodes.at(slot); }
const wchar_t* slotChannelName(int slot) { return kSlotNames.at(slot); }

void OutputChannel::reset(bool backwardCompatibility_, bool nativeEnabled_, int32_t channelCode_) {
    backwardCompatibility = backwardCompatibility_;
    nativeEnabled = nativeEnabled_;
    kickThreshold = 127;
    kickThreshold255 = 51;
    rumbleThreshold = 127;
    rumbleThreshold255 = 1;
    bigRumbleThreshold = 127;
    bigRumbleThreshold255 = 51;
    kickPower = 80;
    kickPower255 = 204;
    lastOutputTime = kit::steadyNanoseconds();
    channelCode = channelCode_;
    listenLeft = listenRight = true;
    leftAsKick = leftAsRumble = rightAsKick = rightAsRumble = true;
    minRumbleDuration = 1;
    minShotDelay = 20;
    nativeKickPowerCoef = nativeRumblePowerCoef = nativeDurationCoef = 100;
    maximumPower = kNoPowerCap;
}

void OutputChannel::setKickThreshold(int32_t percent) {
    kickThreshold = percent;
    kickThreshold255 = static_cast<int32_t>(255.0f * static_cast<float>(percent) / 100.0f);
}

void OutputChannel::setRumbleThreshold(int32_t percent) {
    rumbleThreshold = percent;
    rumbleThreshold255 = scaleTo255(percent);
}

void OutputChannel::setBigRumbleThreshold(int32_t percent) {
    bigRumbleThreshold = percent;
    bigRumbleThreshold255 = scaleTo255(percent);
}

void OutputChannel::setKickPower(int32_t percent) {
    kickPower = percent;
    // Example: 80 percent gives 80 × 255 / 100 = 204, and 50 percent gives 127, because the
    // division truncates.
    kickPower255 = scaleTo255(percent);
}

void OutputChannel::setBackwardCompatibility(bool on) {
    backwardCompatibility = on;
    if (on) {
        noBackwardCompatible = false;
    } else if (targetedIsAll()) {
        noBackwardCompatible = true;
    } else {
        for (const OutputChannel& channel : channels)
            if (channel.backwardCompatibility) return;  // still listening for another channel
        noBackwardCompatible = true;
    }
    backwardCompatibilityChanges().notify(on);
}

void OutputChannel::setNativeEnabled(bool on) {
    nativeEnabled = on;
    if (on) {
        noNative = false;
        return;
    }
    if (targetedIsAll()) {
        noNative = true;
        return;
    }
    // Only the six named slots are scanned here, not All.
    for (int slot = 0; slot < kAllChannelSlot; ++slot)
        if (channels[slot].nativeEnabled) return;
    noNative = true;
}

void OutputChannel::setMaximumPower(int32_t power) { maximumPower = clampPowerCap(power); }

void OutputChannel::stampOutputTime() { lastOutputTime = kit::steadyNanoseconds(); }

void createOutputChannels(bool backwardCompatibility, bool nativeEnabled) {
    for (int slot = 0; slot < kChannelCount; ++slot)
        channels[slot].reset(backwardCompatibility, nativeEnabled, kSlotCodes[slot]);
    targetedSlot = 0;
    // Each summary flag starts as the negation of the value every channel was reset with.
    noBackwardCompatible = !backwardCompatibility;
    noNative = !nativeEnabled;
}

// -1 reads the targeted slot. Any other index goes through .at, which throws std::out_of_range
// outside 0..6.
OutputChannel& outputChannel(int index) { return channels.at(index == -1 ? targetedSlot.load() : index); }

void selectTargetedChannel(int32_t code) {
    // A code that no channel carries leaves the targeted slot unchanged.
    for (int slot = 0; slot < kChannelCount; ++slot) {
        if (channels[slot].channelCode == code) {
            targetedSlot = slot;
            return;
        }
    }
}

bool noChannelBackwardCompatible() { return noBackwardCompatible; }
bool noChannelNative() { return noNative; }

Notifier<bool>& backwardCompatibilityChanges() { return backwardCompatibilityNotifier; }
