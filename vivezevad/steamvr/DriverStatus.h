// What the companion tells the user about the VR driver (the hook library
// inside the VR server), decided from what it can see: the driver's mirror
// of the settings it applies ("VEXA_SI_DATA_W"), the record the companion
// published last, and the VR runtime's own settings files. Free of Win32:
// the watcher thread (DriverStatusWatcher) does the looking, this decides.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/HookStatus.h"
#include "shared/KnucklesFixSettings.h"

namespace driver_status {

enum class State {
    Unknown,     // not looked yet
    NotRunning,  // no mirror: no VR server with the driver
    TurnedOff,   // no mirror, and the runtime's settings turn the driver off
    Applying,    // the driver applies other settings, and publishing ours again has not changed that yet
    Applied,     // the driver applies what the companion published
    Unhooked,    // the driver runs, but says it could not hook the tracking driver: no fix
};

// The line on the "KNUCKLES FIX" page.
std::wstring statusText(State state);

// Whether the driver applies what was published: every byte but `freeze`,
// which changes with every kick and reaches the driver up to 10 ms later.
bool sameApartFromFreeze(const KnucklesFixSettings& a, const KnucklesFixSettings& b);

// The first entry of "config" in the runtime's path registry
// (openvrpaths.vrpath), UTF-8 as written; empty when the text is not JSON,
// has no such array or its first entry is not a non-empty string.
std::string firstConfigFolder(std::string_view pathRegistryText);

// The driver's section "driver_talonix_hook" of the runtime's settings
// (steamvr.vrsettings). Anything malformed counts as "not turned off".
struct RuntimeDriverSwitch {
    bool disabled = false;           // "enable": false
    bool blockedBySafeMode = false;  // "blocked_by_safe_mode": true
    bool turnedOff() const { return disabled || blockedBySafeMode; }
};
RuntimeDriverSwitch runtimeDriverSwitch(std::string_view runtimeSettingsText);

// The watcher's decisions, one check at a time.
struct Check {
    uint64_t nowMs = 0;               // a steady clock
    bool mirrorFound = false;         // "VEXA_SI_DATA_W" exists
    KnucklesFixSettings mirror{};     // its record, when found
    KnucklesFixSettings published{};  // what the companion published last
    bool turnedOffByRuntime = false;  // asked only when no mirror is found
    bool hookStatusFound = false;     // the driver's own section "VEXA_SI_HOOK" exists
    HookStatusRecord hookStatus{};    // its record, when found
};

// Whether the driver's own record says that the tracking driver is not
// hooked; a record of a version the companion does not know says nothing.
bool trackingNotHooked(const Check& check);

struct Outcome {
    State state = State::Unknown;  // what to show now
    bool republish = false;        // publish the companion's record again now
    bool firstRepublish = false;   // the first of this mismatch: worth a log line
    uint32_t nextCheckMs = 0;      // when to look again
};

// A mismatch between mirror and published record is normal for a moment
// after each publication (the driver copies every 10 ms); only one that has
// lasted longer than kMismatchGraceMs means that the driver has lost the
// companion's settings (its start writes its own record over them). Then
// the companion publishes again, and again every kRepublishAgainMs while
// the mismatch lasts. A short mismatch keeps the state shown before it: the
// line does not flicker while the user drags a slider.
class Tracker {
public:
    static constexpr uint32_t kCheckPeriodMs = 250;
    static constexpr uint32_t kMismatchGraceMs = 100;
    static constexpr uint32_t kRepublishAgainMs = 1000;
    static constexpr uint32_t kConfirmAfterRepublishMs = 50;

    Outcome onCheck(const Check& check);

private:
    State shown_ = State::Unknown;
    bool inMismatch_ = false;
    uint32_t republishes_ = 0;        // in this mismatch
    uint64_t waitingSinceMs_ = 0;     // since the mismatch (or the last republish) began
    KnucklesFixSettings expected_{};  // the record the mismatch is measured against
};

}  // namespace driver_status
