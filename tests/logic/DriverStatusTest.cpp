/*
 * Tests driver_status: comparing records while ignoring freeze, reading the VR runtime's path
 * registry and settings text, the status lines, and Tracker. Tracker takes one Check per look of
 * the watcher. A Check carries the time, the mirror if found, the companion's published record,
 * the runtime switch and the hook status. Tracker returns the state to show, whether to republish,
 * whether that republish is the first of a mismatch, and when to look next. A mismatch is
 * republished once it outlasts 100 ms, then again whenever more than 1000 ms have passed since the
 * last republish.
 */
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <vector>

#include "steamvr/DriverStatus.h"

using namespace driver_status;

namespace {

KnucklesFixSettings record(uint8_t enabled, int16_t accelLimit, uint8_t freeze = 0) {
    KnucklesFixSettings r{};
    r.enabled = enabled;
    r.accelLimit = accelLimit;
    r.freeze = freeze;
    return r;
}

// The driver's own record at its start: off, limit 2000, full axis ranges.
KnucklesFixSettings driverStartRecord() {
    KnucklesFixSettings r = record(0, 2000);
    for (int axis = 0; axis < 3; ++axis) {
        r.axisMax[axis] = 32767;
        r.axisMin[axis] = -32768;
    }
    return r;
}

}  // namespace

TEST(DriverStatusCompare, EveryByteCountsButTheFreezeFlag) {
    const KnucklesFixSettings base = record(1, 12288, 0);
    struct Case {
        const char* what;
        size_t offset;  // the byte changed
        bool same;
    };
    // Byte offsets as the cases name them: enabled at 0, accelLimit at 2 and 3, freeze at 4,
    // reserved bytes at 1, 5 and 6, axisMax from 12, and axisMin ending at 23. A reserved byte
    // counts like any field.
    const Case cases[] = {
        {"enabled", 0, false},
        {"reserved after enabled", 1, false},
        {"accelLimit low", 2, false},
        {"accelLimit high", 3, false},
        {"freeze", 4, true},
        {"reserved after freeze", 5, false},
        {"reserved word", 6, false},
        {"axisMax", 12, false},
        {"last byte of axisMin", 23, false},
    };
    EXPECT_TRUE(sameApartFromFreeze(base, base));
    for (const Case& c : cases) {
        KnucklesFixSettings changed = base;
        // Flips the lowest bit of one byte, so exactly one byte differs.
        reinterpret_cast<unsigned char*>(&changed)[c.offset] ^= 0x01;
        EXPECT_EQ(sameApartFromFreeze(base, changed), c.same) << c.what;
        EXPECT_EQ(sameApartFromFreeze(changed, base), c.same) << c.what;
    }
}

TEST(DriverStatusRuntimeFiles, TheFirstConfigFolderOfThePathRegistry) {
    struct Case {
        const char* what;
        std::string text;
        std::string folder;
    };
    const Case cases[] = {
        {"usual", R"({"config":["C:\\Games\\Runtime\\config","D:\\other"],"runtime":["C:\\R"],"version":1})",
         "C:\\Games\\Runtime\\config"},
        {"non-ASCII path stays UTF-8", "{\"config\":[\"C:\\\\Users\\\\J\xC3\xBCrgen\\\\config\"]}",
         "C:\\Users\\J\xC3\xBCrgen\\config"},
        {"escaped unicode", R"({"config":["C:\\Caf\u00e9"]})", "C:\\Caf\xC3\xA9"},
        {"byte order mark", "\xEF\xBB\xBF{\"config\":[\"C:\\\\c\"]}", "C:\\c"},
        {"comments", "// written by hand\n{\"config\":[\"C:\\\\c\"] /* first */}", "C:\\c"},
        {"empty config", R"({"config":[],"runtime":["C:\\R"]})", ""},
        {"config not an array", R"({"config":"C:\\c"})", ""},
        {"first entry not a string", R"({"config":[7,"C:\\c"]})", ""},
        {"no config", R"({"runtime":["C:\\R"]})", ""},
        {"top level array", R"([{"config":["C:\\c"]}])", ""},
        {"cut short", R"({"config":["C:\\c")", ""},
        {"single backslash escapes", R"({"config":["C:\config"]})", ""},
        {"empty file", "", ""},
        {"binary", std::string("\0\xFF\xFE{", 4), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(firstConfigFolder(c.text), c.folder) << c.what;
}

TEST(DriverStatusRuntimeFiles, TheRuntimeSettingsTurnTheDriverOffOnlyByItsOwnSection) {
    struct Case {
        const char* what;
        std::string text;
        bool disabled, safeMode;
    };
    // Only literal JSON booleans in the driver_talonix_hook object count. Strings, numbers, other
    // drivers' sections and malformed text leave both flags false.
    const Case cases[] = {
        {"disabled", R"({"driver_talonix_hook":{"enable":false}})", true, false},
        {"enabled", R"({"driver_talonix_hook":{"enable":true}})", false, false},
        {"blocked by safe mode", R"({"driver_talonix_hook":{"blocked_by_safe_mode":true,"enable":true}})", false, true},
        {"safe mode cleared", R"({"driver_talonix_hook":{"blocked_by_safe_mode":false}})", false, false},
        {"both", R"({"driver_talonix_hook":{"blocked_by_safe_mode":true,"enable":false}})", true, true},
        {"among other sections",
         R"({"steamvr":{"enableHomeApp":false},"driver_lighthouse":{"enable":false},"driver_talonix_hook":{"enable":false}})",
         true, false},
        {"another driver disabled", R"({"driver_lighthouse":{"enable":false,"blocked_by_safe_mode":true}})", false,
         false},
        {"no section", R"({"steamvr":{}})", false, false},
        {"a string is not false", R"({"driver_talonix_hook":{"enable":"false"}})", false, false},
        {"zero is not false", R"({"driver_talonix_hook":{"enable":0,"blocked_by_safe_mode":1}})", false, false},
        {"section not an object", R"({"driver_talonix_hook":false})", false, false},
        {"malformed", R"({"driver_talonix_hook":{"enable":false})", false, false},
        {"empty file", "", false, false},
    };
    for (const Case& c : cases) {
        const RuntimeDriverSwitch found = runtimeDriverSwitch(c.text);
        EXPECT_EQ(found.disabled, c.disabled) << c.what;
        EXPECT_EQ(found.blockedBySafeMode, c.safeMode) << c.what;
        EXPECT_EQ(found.turnedOff(), c.disabled || c.safeMode) << c.what;
    }
}

TEST(DriverStatusRuntimeFiles, DeeplyNestedOrHugeTextIsOnlyNotTurnedOff) {
    // 100000 nested arrays must come back as not turned off with no folder, rather than failing.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(runtimeDriverSwitch(deep).turnedOff());
    EXPECT_EQ(firstConfigFolder(deep), "");
    // A string of 1 << 20 = 1048576 characters before the section must not stop the section from
    // being read.
    std::string big = R"({"pad":")" + std::string(1 << 20, 'x') + R"(","driver_talonix_hook":{"enable":false}})";
    EXPECT_TRUE(runtimeDriverSwitch(big).disabled);
}

TEST(DriverStatusText, EveryShownStateHasItsLine) {
    EXPECT_EQ(statusText(State::NotRunning), L"VR driver: not running");
    EXPECT_EQ(statusText(State::Applied), L"VR driver: running, settings applied");
    EXPECT_EQ(statusText(State::Applying), L"VR driver: running, applying settings\x2026");
    EXPECT_THAT(statusText(State::TurnedOff), ::testing::StartsWith(L"VR driver: turned off by the VR runtime."));
    EXPECT_THAT(statusText(State::TurnedOff), ::testing::HasSubstr(L"settings, under add-ons"));
    EXPECT_EQ(statusText(State::Unhooked), L"VR driver: running, but the tracking driver could not be hooked");
}

TEST(DriverStatusTracker, ADriverThatCouldNotHookTheTrackingDriverSaysSo) {
    const KnucklesFixSettings ours = record(1, 12288);
    struct Case {
        const char* what;
        bool found;
        uint32_t version;
        uint32_t problems;
        State state;
    };
    // Problem bits give Unhooked, except kLogFolderRefused alone. A missing section, as from an
    // older driver, and a version other than kHookStatusVersion are both taken as hooked.
    const Case cases[] = {
        {"no section (an older driver)", false, 0, 0, State::Applied},
        {"all hooked", true, kHookStatusVersion, 0, State::Applied},
        {"only its log folder refused", true, kHookStatusVersion, kLogFolderRefused, State::Applied},
        {"the engine did not start", true, kHookStatusVersion, kHookEngineFailed, State::Unhooked},
        {"the factory could not be hooked", true, kHookStatusVersion, kFactoryHookFailed | kLogFolderRefused,
         State::Unhooked},
        {"a file function could not be hooked", true, kHookStatusVersion, kFileHookFailed, State::Unhooked},
        {"a version not known", true, kHookStatusVersion + 1, kFactoryHookFailed, State::Applied},
    };
    for (const Case& c : cases) {
        Tracker tracker;
        Check check;
        check.mirrorFound = true;
        check.mirror = ours;
        check.published = ours;
        check.hookStatusFound = c.found;
        check.hookStatus = HookStatusRecord{c.version, c.problems, 0, 0};
        EXPECT_EQ(tracker.onCheck(check).state, c.state) << c.what;
    }
    // Without the mirror there is no running driver to speak of.
    Tracker tracker;
    // Even a failed hook status gives NotRunning when no mirror is found.
    Check gone;
    gone.hookStatusFound = true;
    gone.hookStatus = HookStatusRecord{kHookStatusVersion, kFactoryHookFailed, 0, 0};
    EXPECT_EQ(tracker.onCheck(gone).state, State::NotRunning);
}

namespace {

// One look of the watcher and what it must decide.
struct Step {
    // Time of the look in ms; the grace and the spacing between republishes are measured on it.
    uint64_t atMs;
    bool mirrorFound;
    // The record the driver's mirror holds, compared with published, the companion's own record.
    KnucklesFixSettings mirror;
    KnucklesFixSettings published;
    State state;
    bool republish = false;
    bool firstRepublish = false;
    bool turnedOff = false;
};

void run(const char* story, const std::vector<Step>& steps) {
    Tracker tracker;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        Check check;
        check.nowMs = s.atMs;
        check.mirrorFound = s.mirrorFound;
        check.mirror = s.mirror;
        check.published = s.published;
        check.turnedOffByRuntime = s.turnedOff;
        const Outcome outcome = tracker.onCheck(check);
        EXPECT_EQ(outcome.state, s.state) << story << ", look " << i << " at " << s.atMs << " ms";
        EXPECT_EQ(outcome.republish, s.republish) << story << ", look " << i << " at " << s.atMs << " ms";
        EXPECT_EQ(outcome.firstRepublish, s.firstRepublish) << story << ", look " << i << " at " << s.atMs << " ms";
        // Whatever the state, the next look is due within one check period, and never at once.
        EXPECT_GT(outcome.nextCheckMs, 0u) << story;
        EXPECT_LE(outcome.nextCheckMs, Tracker::kCheckPeriodMs) << story;
    }
}

}  // namespace

TEST(DriverStatusTracker, RepublishesOnlyAMismatchThatOutlastsTheGrace) {
    const KnucklesFixSettings ours = record(1, 12288);
    const KnucklesFixSettings other = record(1, 16384);
    const KnucklesFixSettings driver = driverStartRecord();
    const KnucklesFixSettings none{};
    // A driver that appears with its start record mismatches from 250. At 340 (90 ms) nothing is
    // sent, and at 351 (101 ms) the first republish goes out. The state stays NotRunning until the
    // mirror matches.
    run("the VR server starts after the companion", {{0, false, none, ours, State::NotRunning},
                                                     {250, true, driver, ours, State::NotRunning},
                                                     {340, true, driver, ours, State::NotRunning},
                                                     {351, true, driver, ours, State::NotRunning, true, true},
                                                     {401, true, ours, ours, State::Applied}});
    // The mismatch is seen at 250 and again at 350; 100 ms is not more than the grace, so there is
    // no republish.
    run("a mismatch of exactly the grace is still young", {{0, true, ours, ours, State::Applied},
                                                           {250, true, other, ours, State::Applied},
                                                           {350, true, other, ours, State::Applied},
                                                           {360, true, ours, ours, State::Applied}});
    // The companion's record changes at 250, and the next look at 500 finds the mirror caught up,
    // so the 250 ms gap between looks never counts as a lasting mismatch.
    run("the driver takes a new record within the grace", {{0, true, other, other, State::Applied},
                                                           {250, true, other, ours, State::Applied},
                                                           {500, true, ours, ours, State::Applied}});
    // Records that differ only in freeze match in both directions.
    run("only the freeze differs",
        {{0, true, record(1, 12288, 1), ours, State::Applied}, {500, true, ours, record(1, 12288, 1), State::Applied}});
    // The published record changes at 10, 100 and 190, and each change restarts the grace. Only at
    // 291, 101 ms after the last change, is it republished.
    run("the user keeps changing settings: each new record gets its own grace",
        {{0, true, ours, ours, State::Applied},
         {10, true, ours, other, State::Applied},
         {100, true, other, ours, State::Applied},
         {190, true, ours, other, State::Applied},
         {291, true, ours, other, State::Applied, true, true}});
    // When the very first look finds a mismatched mirror, the state is Applying at once rather
    // than NotRunning.
    run("a driver already running when the companion looks first",
        {{0, true, driver, ours, State::Applying}, {20, true, ours, ours, State::Applied}});
}

// When the mirror disappears at 2823 the episode ends too: the mismatch from 3073 waits out a new
// grace and is first again at 3184, while the state stays NotRunning.
TEST(DriverStatusTracker, AMismatchThatStaysIsRepublishedEverySecondAndLoggedOnce) {
    const KnucklesFixSettings ours = record(1, 12288);
    const KnucklesFixSettings stuck = record(0, 2000);
    const KnucklesFixSettings none{};
    // The first republish comes at 360 (110 ms in), with nothing more at 410 or 1360. At 1361,
    // 1001 ms after it, a repeat goes out and the state turns Applying; another follows at 2362.
    // The match at 2412 ends the episode, so the mismatch from 2662 is first again at 2773.
    run("something keeps writing over the companion's record",
        {{0, true, ours, ours, State::Applied},
         {250, true, stuck, ours, State::Applied},
         {360, true, stuck, ours, State::Applied, true, true},
         {410, true, stuck, ours, State::Applied},
         {1360, true, stuck, ours, State::Applied},
         {1361, true, stuck, ours, State::Applying, true, false},
         {2362, true, stuck, ours, State::Applying, true, false},
         {2412, true, ours, ours, State::Applied},
         // A new mismatch is a new episode, logged again.
         {2662, true, stuck, ours, State::Applied},
         {2773, true, stuck, ours, State::Applied, true, true},
         // The VR server goes away in the middle of it.
         {2823, false, none, ours, State::NotRunning},
         {3073, true, stuck, ours, State::NotRunning},
         {3184, true, stuck, ours, State::NotRunning, true, true}});
}

TEST(DriverStatusTracker, TheRuntimesSwitchCountsOnlyWithoutARunningDriver) {
    const KnucklesFixSettings ours = record(0, 20480);
    const KnucklesFixSettings none{};
    // turnedOff is fed true at 0, 500 and 750. It shows as TurnedOff only when no mirror is found;
    // a found, matching mirror at 750 gives Applied.
    run("turned off, then on again, then a driver runs",
        {{0, false, none, ours, State::TurnedOff, false, false, true},
         {250, false, none, ours, State::NotRunning},
         {500, false, none, ours, State::TurnedOff, false, false, true},
         {750, true, ours, ours, State::Applied, false, false, true}});
}
