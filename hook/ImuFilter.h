// The knuckles fix's filter of the controllers' motion reports, as they
// are read from the radio receiver inside the VR server: accelerometer
// values are clamped to a limit while the fix is on, and held at the last
// values let through while a post-kick freeze lasts. Free of Win32, so that
// it is tested natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imu {

// Device paths of the controllers' radio receiver start with this
// (compared case-sensitively).
constexpr char kReceiverPathPrefix[] = "\\\\?\\hid#vid_28de&pid_2102&mi_00";
constexpr size_t kReceiverPathPrefixLength = sizeof kReceiverPathPrefix - 1;
static_assert(kReceiverPathPrefixLength == 31);

constexpr uint8_t kOneSampleReport = '#';
constexpr uint8_t kTwoSampleReport = '$';
constexpr size_t kFirstSampleOffset = 1;
constexpr size_t kSecondSampleOffset = 30;
constexpr size_t kSampleFlagOffset = 3;  // bit 7: the sample's accelerometer is filtered
constexpr uint8_t kSampleFilteredFlag = 0x80;
constexpr size_t kSampleAccelOffset = 5;  // three little-endian i16
// Bytes a report must hold for a sample's accelerometer to lie within it.
constexpr size_t kFirstSampleEnd = kFirstSampleOffset + kSampleAccelOffset + 6;    // 12
constexpr size_t kSecondSampleEnd = kSecondSampleOffset + kSampleAccelOffset + 6;  // 41

// The three settings the filter reads (from the knuckles-fix record).
struct Settings {
    uint8_t enabled = 0;
    int16_t accelLimit = 0;
    uint8_t freeze = 0;
};

// What one receiver handle remembers: the values last let through.
struct HandleState {
    int16_t last[3] = {0, 0, 0};
};

bool isReceiverPath(const char* path);

// One sample (29 bytes from `sample`).
void filterImuSample(uint8_t* sample, const Settings& settings, HandleState& state);

// A whole report of which `available` bytes were read (the smaller of the
// requested size and the bytes transferred): only samples lying entirely
// within them are touched.
void filterReport(uint8_t* report, size_t available, const Settings& settings, HandleState& state);

}  // namespace imu
