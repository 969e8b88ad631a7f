/*
 * Reads and writes the program's settings text of "key = value" lines. Parsing walks the text line
 * by line and hands each known key to its reader, which stores the value in ProgramSettings and
 * may add a numbered problem line. Comments and lines it does not know are kept verbatim for the
 * next write. Formatting writes the known settings first, then the kept lines, each ending in CR
 * LF, so blank lines and known settings with unreadable values drop out.
 */
#include "ProgramSettings.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

constexpr std::string_view kMinimiseToTray = "minimise_to_tray";
constexpr std::string_view kMaximumPowerKeys[kPowerCapChannels] = {
    "maximum_power_rifle_butt", "maximum_power_rifle_bolt", "maximum_power_pistol_1",
    "maximum_power_pistol_2",   "maximum_power_other",      "maximum_power_vest"};

std::string_view trimmed(std::string_view text) {
    // CR is trimmed too, so CR LF text reads like LF text; any other character stays part of the
    // key or value.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Exact lower-case words only: "On" or "2" is no switch and gets reported.
std::optional<bool> parseSwitch(std::string_view value) {
    if (value == "1" || value == "on" || value == "true" || value == "yes") return true;
    if (value == "0" || value == "off" || value == "false" || value == "no") return false;
    return std::nullopt;
}

std::string lineLabel(size_t lineNumber) { return "line " + std::to_string(lineNumber) + ": "; }

void readMinimiseToTray(std::string_view value, size_t lineNumber, ProgramSettingsText& parsed) {
    if (std::optional<bool> on = parseSwitch(value)) {
        parsed.settings.minimiseToTray = *on;
        return;
    }
    parsed.problems.push_back(lineLabel(lineNumber) + std::string(kMinimiseToTray) + " is \"" + std::string(value) +
                              "\", not 0 or 1: it stays off");
}

// A whole number, bounded to 0..255 (a cap beyond the bound is the bound:
// the user's intent is plain, and the refusal is reported); anything else
// leaves the channel uncapped.
void readMaximumPower(size_t slot, std::string_view value, size_t lineNumber, ProgramSettingsText& parsed) {
    const std::string key(kMaximumPowerKeys[slot]);
    long long number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    // from_chars takes no "+" or spaces, and digits requires it to consume the whole value: "12"
    // reads, "12%", "+12" and an empty value do not.
    const bool digits = !value.empty() && stop == end;
    if (!digits || (error != std::errc() && error != std::errc::result_out_of_range)) {
        parsed.settings.maximumPower[slot] = 255;
        parsed.problems.push_back(lineLabel(lineNumber) + key + " is \"" + std::string(value) +
                                  "\", not a number 0..255: the channel keeps no cap");
        return;
    }
    // A value too big for long long still consumed every digit; -1 or 256 makes the clamp land on
    // 0 or 255 and report it.
    if (error == std::errc::result_out_of_range) number = value.front() == '-' ? -1 : 256;
    const int32_t clamped = static_cast<int32_t>(std::clamp<long long>(number, 0, 255));
    parsed.settings.maximumPower[slot] = clamped;
    // Example: "300" stores 255 and "-5" stores 0, each with a problem line; "255" stores 255
    // silently.
    if (clamped != number)
        parsed.problems.push_back(lineLabel(lineNumber) + key + " is " + std::string(value) +
                                  ", beyond 0..255: " + std::to_string(clamped) + " holds");
}

// Reads a known setting's value; false for a key this version does not know.
bool readSetting(std::string_view key, std::string_view value, size_t lineNumber, ProgramSettingsText& parsed) {
    // A key given twice takes its later line's value, since each reader overwrites the setting.
    if (key == kMinimiseToTray) {
        readMinimiseToTray(value, lineNumber, parsed);
        return true;
    }
    for (size_t slot = 0; slot < kPowerCapChannels; ++slot) {
        if (key != kMaximumPowerKeys[slot]) continue;
        readMaximumPower(slot, value, lineNumber, parsed);
        return true;
    }
    return false;
}

}  // namespace

// slot indexes kMaximumPowerKeys directly, so it must be below kPowerCapChannels.
std::string maximumPowerKey(size_t slot) { return std::string(kMaximumPowerKeys[slot]); }

ProgramSettingsText parseProgramSettings(std::string_view text) {
    ProgramSettingsText parsed;
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank lines are counted too, so problem labels match the line numbers an editor shows.
        ++lineNumber;
        const std::string_view line = trimmed(raw);
        if (line.empty()) continue;
        // The kept copy is the untrimmed line, leading spaces included, minus its CR; the break is
        // written afresh.
        const std::string kept(raw.substr(0, raw.size() - (raw.ends_with('\r') ? 1 : 0)));
        if (line.front() == '#') {
            parsed.keptLines.push_back(kept);
            continue;
        }
        // The key ends at the first "=", so "a = b = c" gives key "a" and value "b = c"; a line
        // with no "=" is never a setting.
        const size_t equals = line.find('=');
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : trimmed(line.substr(equals + 1));
        // A known setting with a value that does not parse is not kept: the
        // next write puts the setting's own value in its place.
        if (equals != std::string_view::npos && readSetting(key, value, lineNumber, parsed)) continue;
        parsed.problems.push_back(lineLabel(lineNumber) + "\"" + std::string(line) +
                                  "\" is no setting of this version, kept as it is");
        parsed.keptLines.push_back(kept);
    }
    return parsed;
}

std::string formatProgramSettings(const ProgramSettings& settings, const std::vector<std::string>& keptLines) {
    // minimise_to_tray is always written, even when off.
    std::string text = std::string(kMinimiseToTray) + " = " + (settings.minimiseToTray ? "1" : "0") + "\r\n";
    // Only the caps that limit something: an uncapped channel needs no line.
    for (size_t slot = 0; slot < kPowerCapChannels; ++slot)
        if (settings.maximumPower[slot] != 255)
            text += maximumPowerKey(slot) + " = " + std::to_string(settings.maximumPower[slot]) + "\r\n";
    // Kept lines follow the known settings, so a comment that stood above a setting ends up below
    // it after a rewrite.
    for (const std::string& line : keptLines) text += line + "\r\n";
    return text;
}
