#include "DriverStatus.h"

#include <cstddef>
#include <cstring>
#include <nlohmann/json.hpp>

namespace driver_status {

namespace {

constexpr char kDriverSection[] = "driver_talonix_hook";

// The runtime's files are JSON written by the runtime or by hand: a parse
// error, comments or a byte order mark must never cost more than "unknown".
nlohmann::json parseTolerantly(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                                     /*ignore_comments=*/true);
    } catch (...) {  // out of memory, say: unknown all the same
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

bool memberIs(const nlohmann::json& object, const char* key, bool value) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>() == value;
}

}  // namespace

std::wstring statusText(State state) {
    switch (state) {
        case State::NotRunning:
            return L"VR driver: not running";
        case State::TurnedOff:
            return L"VR driver: turned off by the VR runtime. Turn it back on in the VR runtime's settings, "
                   L"under add-ons.";
        case State::Applying:
            return L"VR driver: running, applying settings\x2026";
        case State::Applied:
            return L"VR driver: running, settings applied";
        case State::Unhooked:
            return L"VR driver: running, but the tracking driver could not be hooked";
        case State::Unknown:
            break;
    }
    return L"";
}

bool sameApartFromFreeze(const KnucklesFixSettings& a, const KnucklesFixSettings& b) {
    constexpr size_t freezeAt = offsetof(KnucklesFixSettings, freeze);
    const auto* left = reinterpret_cast<const unsigned char*>(&a);
    const auto* right = reinterpret_cast<const unsigned char*>(&b);
    return std::memcmp(left, right, freezeAt) == 0 &&
           std::memcmp(left + freezeAt + 1, right + freezeAt + 1, sizeof a - freezeAt - 1) == 0;
}

std::string firstConfigFolder(std::string_view pathRegistryText) {
    const nlohmann::json registry = parseTolerantly(pathRegistryText);
    if (!registry.is_object()) return {};
    const auto config = registry.find("config");
    if (config == registry.end() || !config->is_array() || config->empty()) return {};
    const nlohmann::json& first = config->front();
    if (!first.is_string()) return {};
    return first.get<std::string>();
}

RuntimeDriverSwitch runtimeDriverSwitch(std::string_view runtimeSettingsText) {
    RuntimeDriverSwitch found;
    const nlohmann::json settings = parseTolerantly(runtimeSettingsText);
    if (!settings.is_object()) return found;
    const auto section = settings.find(kDriverSection);
    if (section == settings.end() || !section->is_object()) return found;
    found.disabled = memberIs(*section, "enable", false);
    found.blockedBySafeMode = memberIs(*section, "blocked_by_safe_mode", true);
    return found;
}

bool trackingNotHooked(const Check& check) {
    return check.mirrorFound && check.hookStatusFound && check.hookStatus.version == kHookStatusVersion &&
           (check.hookStatus.problems & kTrackingNotHooked) != 0;
}

Outcome Tracker::onCheck(const Check& check) {
    Outcome outcome;
    outcome.nextCheckMs = kCheckPeriodMs;
    if (!check.mirrorFound) {
        inMismatch_ = false;
        shown_ = check.turnedOffByRuntime ? State::TurnedOff : State::NotRunning;
    } else if (sameApartFromFreeze(check.mirror, check.published)) {
        inMismatch_ = false;
        shown_ = State::Applied;
    } else {
        if (!inMismatch_) {
            inMismatch_ = true;
            republishes_ = 0;
            waitingSinceMs_ = check.nowMs;
            expected_ = check.published;
        } else if (!sameApartFromFreeze(expected_, check.published)) {
            // The user changed a setting meanwhile: the driver gets its
            // time to take the new record too.
            waitingSinceMs_ = check.nowMs;
            expected_ = check.published;
        }
        const uint64_t waited = check.nowMs - waitingSinceMs_;
        const uint32_t patience = republishes_ == 0 ? kMismatchGraceMs : kRepublishAgainMs;
        if (waited > patience) {
            outcome.republish = true;
            outcome.firstRepublish = republishes_ == 0;
            ++republishes_;
            waitingSinceMs_ = check.nowMs;
            outcome.nextCheckMs = kConfirmAfterRepublishMs;
            // Published again and still not applied: say so.
            if (republishes_ > 1) shown_ = State::Applying;
        } else {
            // Look again just after the grace ends rather than a whole period later.
            const uint64_t left = patience - waited + 10;
            if (left < outcome.nextCheckMs) outcome.nextCheckMs = static_cast<uint32_t>(left);
        }
        // A driver found running before anything was shown: it runs, and
        // the companion's settings are on their way.
        if (shown_ == State::Unknown) shown_ = State::Applying;
    }
    // The settings still travel (and are republished as needed), but the
    // user must know that they change nothing.
    outcome.state = trackingNotHooked(check) ? State::Unhooked : shown_;
    return outcome;
}

}  // namespace driver_status
