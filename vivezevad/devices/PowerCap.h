// The user's "Maximum power" per channel: a bound on every power that
// reaches the device library, whatever made it (native games, VR
// vibrations, demos, channel tests). Applied in one place, DeviceLibrary,
// right before each call; read there on every output, so it is a lone
// atomic per channel (OutputChannel::maximumPower) and never a lock.
//
// The "All" channel (code 0) reaches every device with a single call, the
// devices bound to no channel among them; the library cannot give each
// device its own power in that call. Its outputs are therefore bound by the
// lowest cap of the six named channels: no device receives more than its
// own channel allows. Any other code is bound the same way.
#pragma once

#include <cstdint>

constexpr int32_t kNoPowerCap = 255;

// A cap as the user may set it: 0..255, anything else clamped.
int32_t clampPowerCap(int32_t cap);

// The power the device library receives: the low 8 bits the call carries
// (as always), at most `cap`.
uint8_t cappedPower(int power, int32_t cap);

// The cap that holds for an output to `channelCode`: that named channel's
// own, or for "All" and codes of no named channel the lowest of the six.
int32_t channelPowerCap(int32_t channelCode);
