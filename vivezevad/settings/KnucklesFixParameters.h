// The knuckles fix's three global parameters, as the sliders and presets
// see them. Every setter stores the value and passes it on at once to the
// VR driver interface, which publishes it to the hook library.
#pragma once

#include <atomic>
#include <cstdint>

#include "Preset.h"

namespace knuckles_fix_start {
constexpr bool kEnabled = false;
constexpr float kAcceleroMaxRaw = kAcceleroRawPerTenthG * 50;  // 5 G: 20480 raw counts
constexpr int32_t kFreezeDuration = 40;                        // milliseconds
}  // namespace knuckles_fix_start

// Read from any thread; written by the window thread.
class KnucklesFixParameters {
public:
    bool knucklesFixEnabled() const { return enabled_; }
    float acceleroMaxRaw() const { return maxRaw_; }  // raw counts, 4096 = 1 G
    int32_t freezeDuration() const { return freezeMs_; }

    void setKnucklesFixEnabled(bool on);
    // Hands on the 16-bit limit: the raw count truncated (accelLimitFromRaw).
    void setAcceleroMaxRaw(float rawCounts);
    void setFreezeDuration(int32_t milliseconds);

private:
    std::atomic<bool> enabled_{knuckles_fix_start::kEnabled};
    std::atomic<float> maxRaw_{knuckles_fix_start::kAcceleroMaxRaw};
    std::atomic<int32_t> freezeMs_{knuckles_fix_start::kFreezeDuration};
};

KnucklesFixParameters& knucklesFixParameters();
