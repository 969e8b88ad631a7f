// Turns a VR game's controller vibration into kicks and rumbles, per output
// channel, by each channel's thresholds, flags and minimum delay. It keeps
// no state of its own: everything lives in the channels.
#pragma once

#include <cstdint>

class OutputChannel;

// Controller roles as the VR runtime reports them.
constexpr int kLeftHandRole = 1;
constexpr int kRightHandRole = 2;

// Rumble powers: a big vibration and a small one.
constexpr int kBigRumblePower = 255;
constexpr int kSmallRumblePower = 124;

// One haptic-vibration event (amplitude 0..1, duration in seconds).
void handleHapticEvent(int role, float amplitude, float durationSeconds);

// One event on one channel; `power` is the event's 0..255 strength.
void interpretOnChannel(OutputChannel& channel, int role, uint8_t power, float durationSeconds);
// The same at a given steady-clock time (nanoseconds), for callers that
// keep their own clock.
void interpretOnChannelAt(OutputChannel& channel, int role, uint8_t power, float durationSeconds, uint64_t nowNs);

// The event's 0..255 power: amplitude × 255, the amplitude first limited to
// 0..1 (NaN counts as 0): the runtime's range is 0..1, and the low 8 bits of
// an out-of-range amplitude would turn -0.5 or 1.5 into a strong kick.
uint8_t hapticPower(float amplitude);
// A negative or NaN duration counts as 0.
float hapticDuration(float durationSeconds);
