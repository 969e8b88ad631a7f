/*
 * Clamps or holds the accelerometer of each sample in a receiver report. filterReport checks the
 * report's type byte and length and hands each sample that lies fully within the read bytes to
 * filterImuSample. The per-handle state carries the last values let through, so a later freeze can
 * replay them.
 */
#include "ImuFilter.h"

#include <cstring>

namespace imu {
namespace {

// Built from bytes rather than a cast, so the value reads the same on any host and at any
// alignment: bytes 0x18, 0xFC give 0xFC18, which is -1000.
int16_t readI16(const uint8_t* at) { return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8))); }

void writeI16(uint8_t* at, int16_t value) {
    auto bits = static_cast<uint16_t>(value);
    at[0] = static_cast<uint8_t>(bits & 0xFF);
    at[1] = static_cast<uint8_t>(bits >> 8);
}

}  // namespace

bool isReceiverPath(const char* path) {
    return path != nullptr && std::strncmp(path, kReceiverPathPrefix, kReceiverPathPrefixLength) == 0;
}

void filterImuSample(uint8_t* sample, const Settings& settings, HandleState& state) {
    // Samples without the flag bit, and every sample while the fix is off, pass untouched and
    // leave the remembered values as they were.
    if (!(sample[kSampleFlagOffset] & kSampleFilteredFlag) || settings.enabled == 0) return;
    uint8_t* accel = sample + kSampleAccelOffset;
    if (settings.freeze != 0) {
        // A handle that has never passed a clamp replays zeros.
        for (int axis = 0; axis < 3; ++axis) writeI16(accel + 2 * axis, state.last[axis]);
        return;
    }
    const int16_t limit = settings.accelLimit;
    for (int axis = 0; axis < 3; ++axis) {
        int16_t value = readI16(accel + 2 * axis);
        // With limit 2000, 2500 becomes 2000 and -3000 becomes -2000; the clamped value is what a
        // later freeze writes back.
        if (value > limit) value = limit;
        if (value < -limit) value = static_cast<int16_t>(-limit);
        writeI16(accel + 2 * axis, value);
        state.last[axis] = value;
    }
}

void filterReport(uint8_t* report, size_t available, const Settings& settings, HandleState& state) {
    if (available < 1) return;
    if (report[0] != kOneSampleReport && report[0] != kTwoSampleReport) return;
    if (available >= kFirstSampleEnd) filterImuSample(report + kFirstSampleOffset, settings, state);
    if (report[0] == kTwoSampleReport && available >= kSecondSampleEnd)
        filterImuSample(report + kSecondSampleOffset, settings, state);
}

}  // namespace imu
