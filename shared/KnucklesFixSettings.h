// The 24-byte knuckles-fix record that the companion publishes in
// "VEXA_SI_DATA" and the hook library mirrors in "VEXA_SI_DATA_W". Plain
// data, free of Win32, so that logic about it is tested natively too.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct KnucklesFixSettings {
    uint8_t enabled;  // 1: the knuckles fix is on
    uint8_t reserved1;
    int16_t accelLimit;  // accelerometer clamp, raw counts (4096 = 1 G)
    uint8_t freeze;      // 1 while the post-kick freeze holds the samples
    uint8_t reserved5;
    int32_t reserved6;
    int16_t reserved10;
    int16_t axisMax[3];  // carried along, never interpreted
    int16_t axisMin[3];
};
#pragma pack(pop)
static_assert(sizeof(KnucklesFixSettings) == 24);
static_assert(offsetof(KnucklesFixSettings, accelLimit) == 2);
static_assert(offsetof(KnucklesFixSettings, freeze) == 4);
static_assert(offsetof(KnucklesFixSettings, reserved6) == 6);
static_assert(offsetof(KnucklesFixSettings, reserved10) == 10);
static_assert(offsetof(KnucklesFixSettings, axisMax) == 12);
static_assert(offsetof(KnucklesFixSettings, axisMin) == 18);
