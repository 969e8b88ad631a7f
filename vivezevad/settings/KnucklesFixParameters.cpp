/*
 * Keeps the global knuckles fix parameters in one constinit object. Each setter stores its value
 * first and then forwards it to steamDriverInterface.
 */
#include "KnucklesFixParameters.h"

#include "steamvr/SteamDriverInterface.h"

namespace {
// Constant-initialised, so it holds the start values before any code runs.
constinit KnucklesFixParameters parameters;
}  // namespace

KnucklesFixParameters& knucklesFixParameters() { return parameters; }

void KnucklesFixParameters::setKnucklesFixEnabled(bool on) {
    enabled_ = on;
    steamDriverInterface().setKnucklesFixEnabled(on);
}

void KnucklesFixParameters::setAcceleroMaxRaw(float rawCounts) {
    maxRaw_ = rawCounts;
    // The stored value stays the float; the driver receives accelLimitFromRaw's conversion of it.
    steamDriverInterface().setAccelLimit(accelLimitFromRaw(rawCounts));
}

void KnucklesFixParameters::setFreezeDuration(int32_t milliseconds) {
    freezeMs_ = milliseconds;
    steamDriverInterface().setFreezeDuration(milliseconds);
}
