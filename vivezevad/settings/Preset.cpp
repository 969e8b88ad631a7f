/*
 * Converts presets between their in-memory form and the white-space-separated tokens of the
 * presets' text, edits that text line by line, and maps between the preset list, the selector's
 * entries and the start-up choice. Parsing reads a fixed count of tokens per preset and feeds each
 * channel's tokens to the parameter table through setRecordValue. Formatting walks the same table
 * in the same order through recordValue, so a written line reads back into an equal record. The
 * line edits split the text into views, keep or swap lines by their first token, and rejoin them
 * with CR LF. Clamping holds values to the control ranges and collects each change into a report
 * for one log line.
 */
#include "Preset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "ChannelParameters.h"

namespace {

// atoi's reading (optional sign, leading digits, the rest ignored, 0 when
// there are none), computed wide and held within int32_t so that a huge
// number reads the same on every platform instead of overflowing.
int32_t readInt(const std::string& token) {
    // strtoll already saturates at long long's limits, so only the step down to int32_t needs
    // holding: "99999999999" reads as 2147483647, "-7abc" as -7.
    long long value = std::strtoll(token.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

bool readBool(const std::string& token) { return readInt(token) != 0; }

// strtod's reading, straight to float: a value beyond float's range becomes
// infinity rather than an out-of-range conversion.
float readFloat(const std::string& token) { return std::strtof(token.c_str(), nullptr); }

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void appendInt(std::string& line, int32_t value) {
    line += ' ';
    line += std::to_string(value);
}

// A flag is stored as exactly 0 or 1, so a hand-written "5" is saved back as "1"; numbers keep
// their full int32_t value for clamping to judge later.
int32_t readToken(ParameterType type, const std::string& token) {
    return type == ParameterType::Flag ? (readBool(token) ? 1 : 0) : readInt(token);
}

void appendBool(std::string& line, bool value) {
    line += ' ';
    line += value ? '1' : '0';
}

}  // namespace

std::optional<Preset> parsePreset(std::istream& in) {
    // Every token is read before anything is built, so a stream that runs out partway yields
    // nullopt and no partial preset.
    std::array<std::string, kPresetTokens> tokens;
    for (std::string& token : tokens)
        if (!(in >> token)) return std::nullopt;

    Preset preset;
    // t walks the array one record at a time: token 0 is the record's name, tokens 1 onward feed
    // the table in table order, then t steps kPresetChannelTokens ahead.
    const std::string* t = tokens.data();
    for (PresetChannelRecord& r : preset.channels) {
        r.name = t[0];
        for (size_t i = 0; i < kChannelParameters.size(); ++i)
            setRecordValue(kChannelParameters[i], r, readToken(kChannelParameters[i].type, t[i + 1]));
        t += kPresetChannelTokens;
    }
    // After seven records t sits at token 126 (7 × 18): the three knuckles-fix tokens.
    preset.knucklesFixEnabled = readBool(t[0]);
    preset.freezeDuration = readInt(t[1]);
    preset.acceleroMaxRaw = readFloat(t[2]);
    return preset;
}

PresetList parsePresets(std::string_view text) {
    std::istringstream in{std::string(text)};
    PresetList presets;
    while (std::optional<Preset> preset = parsePreset(in)) presets.push_back(std::move(*preset));
    return presets;
}

std::string formatPresetLine(const Preset& preset) {
    std::string line;
    line.reserve(512);
    for (const PresetChannelRecord& r : preset.channels) {
        if (!line.empty()) line += ' ';
        line += r.name;
        for (const ChannelParameter& parameter : kChannelParameters) {
            if (parameter.type == ParameterType::Flag)
                appendBool(line, recordValue(parameter, r) != 0);
            else
                appendInt(line, recordValue(parameter, r));
        }
    }
    appendBool(line, preset.knucklesFixEnabled);
    appendInt(line, preset.freezeDuration);
    char number[64];  // float's largest value takes 39 digits before the point
    // "%f" of float's largest value needs under 50 characters with sign and six decimals; an
    // infinity prints as "inf", which strtof reads back.
    std::snprintf(number, sizeof number, "%f", static_cast<double>(preset.acceleroMaxRaw));
    line += ' ';
    line += number;
    return line;
}

std::string_view firstToken(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && isWhiteSpace(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !isWhiteSpace(line[end])) ++end;
    return line.substr(start, end - start);
}

int16_t accelLimitFromRaw(float acceleroMaxRaw) {
    // A NaN would fail both comparisons below and reach the cast, so it becomes 0 first.
    if (std::isnan(acceleroMaxRaw)) return 0;
    // Example: 20480.9 gives 20480, -3.7 gives -3, and 1e9 or infinity saturate at 32767.
    float truncated = std::trunc(acceleroMaxRaw);
    if (truncated >= static_cast<float>(std::numeric_limits<int16_t>::max()))
        return std::numeric_limits<int16_t>::max();
    if (truncated <= static_cast<float>(std::numeric_limits<int16_t>::min()))
        return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(truncated);
}

std::string presetNameFromInput(std::string_view text) {
    // Cutting comes before replacing: "My rifle" becomes "My_rifle", and an all-blank input
    // becomes underscores, not empty.
    std::string name(text.substr(0, kPresetNameMaxLength));
    for (char& c : name)
        if (isWhiteSpace(c)) c = '_';
    return name;
}

bool isReservedPresetName(std::string_view name) { return name == "default" || name == "last"; }

namespace {

// The text's lines: split at LF, a CR before it dropped; the empty or blank
// lines after the last line with content dropped too, so that joining them
// leaves nothing after the last line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // start <= size makes a text ending in LF yield a final empty line, and an empty text one
    // empty line; the trailing-blank pass below removes both.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && firstToken(lines.back()).empty()) lines.pop_back();
    return lines;
}

std::string joinLines(const std::vector<std::string_view>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

}  // namespace

std::string presetTextWithLineReplaced(std::string_view text, std::string_view name,
                                       const std::optional<Preset>& preset) {
    // An empty name would match every blank line, whose first token is empty, so it changes
    // nothing.
    if (name.empty()) return std::string(text);
    std::vector<std::string_view> lines = splitLines(text);
    // Built once before kept, because kept's views point into it as well as into text until
    // joinLines copies them.
    const std::string replacement = preset ? formatPresetLine(*preset) : std::string();
    std::vector<std::string_view> kept;
    bool found = false;
    for (std::string_view line : lines) {
        if (firstToken(line) != name) {
            kept.push_back(line);
            continue;
        }
        // found stays set after the first match, so later duplicates are dropped; with no preset,
        // every match is dropped.
        if (preset && !found) kept.push_back(replacement);
        found = true;
    }
    // With no match the text returns byte for byte, not rejoined, so its own line breaks and
    // trailing blank lines stay.
    if (!found) return std::string(text);
    return joinLines(kept);
}

std::string presetTextWithLineAppended(std::string_view text, const Preset& preset) {
    std::string result(text);
    if (!result.empty()) result += "\r\n";
    result += formatPresetLine(preset);
    return result;
}

std::string presetTextWithLineMovedToEnd(std::string_view text, const Preset& preset) {
    // Removal runs with no preset, so every line of the name goes before one fresh line is
    // appended.
    return presetTextWithLineAppended(presetTextWithLineReplaced(text, preset.name(), std::nullopt), preset);
}

std::vector<std::string> presetSelectorEntries(const PresetList& presets) {
    std::vector<std::string> entries;
    for (const Preset& preset : presets)
        if (preset.name() != kLastPresetName) entries.push_back(preset.name());
    entries.emplace_back(kNewPresetEntry);
    return entries;
}

const Preset* presetOfSelectorEntry(const PresetList& presets, int entry) {
    if (entry < 0) return nullptr;
    for (const Preset& preset : presets) {
        if (preset.name() == kLastPresetName) continue;
        // entry counts down over shown presets only: in [default, last, M16], 1 gives M16, and 2,
        // the "<new>" entry, runs past the end to nullptr.
        if (entry-- == 0) return &preset;
    }
    return nullptr;
}

StartupPresetChoice chooseStartupPreset(const PresetList& presets) {
    StartupPresetChoice choice;
    // Scanning from the back takes the lowest "last" line when several exist; selectedEntry stays
    // -1, as the selector does not show "last".
    for (size_t i = presets.size(); i-- > 0;) {
        if (presets[i].name() == kLastPresetName) {
            choice.presetIndex = static_cast<int>(i);
            choice.editText = kLastPresetName;
            return choice;
        }
    }
    if (!presets.empty()) {  // no "last": the first preset is the selector's entry 0
        choice.presetIndex = 0;
        choice.selectedEntry = 0;
        choice.editText = presets[0].name();
    }
    return choice;
}

namespace {

constexpr const char* kSlotNames[kPresetSlotCount] = {"Rifle Butt", "Rifle Bolt", "Pistol 1", "Pistol 2",
                                                      "Other",      "Vest",       "All"};

// The numbers of the table, in the order the clamp report names them.
const std::vector<const ChannelParameter*>& parametersInReportOrder() {
    static const std::vector<const ChannelParameter*> ordered = [] {
        std::vector<const ChannelParameter*> numbers;
        for (const ChannelParameter& parameter : kChannelParameters)
            if (parameter.type == ParameterType::Number) numbers.push_back(&parameter);
        std::sort(numbers.begin(), numbers.end(),
                  [](const ChannelParameter* a, const ChannelParameter* b) { return a->reportRank < b->reportRank; });
        return numbers;
    }();
    return ordered;
}

void clampValue(int32_t& value, ControlRange range, std::string what, ClampReport& report) {
    // Example: 300 against kFreezeDuration 0..150 holds at 150 and reports 300 -> 150; a value in
    // range adds nothing.
    const int32_t held = std::clamp(value, range.minimum, range.maximum);
    if (held == value) return;
    report.push_back({std::move(what), static_cast<double>(value), static_cast<double>(held)});
    value = held;
}

// The limit in raw counts, held between the slider's first and last
// positions (positions times 409.6, in single precision as the slider
// computes them).
void clampAcceleroMax(float& raw, ClampReport& report) {
    // 1 and 75 tenths give 409.6 and about 30720 raw counts; an infinity clamps to one of them.
    const float lowest = static_cast<float>(control_range::kAcceleroTenthsG.minimum) * kAcceleroRawPerTenthG;
    const float highest = static_cast<float>(control_range::kAcceleroTenthsG.maximum) * kAcceleroRawPerTenthG;
    float held = raw;
    if (std::isnan(raw))
        held = kAcceleroRawPerTenthG * 50;  // the start value, 5 G
    else
        held = std::clamp(raw, lowest, highest);
    // A NaN never equals itself, so a NaN limit always reaches the report, its old value printed
    // as "nan".
    if (held == raw) return;
    report.push_back({"accelerometer limit", static_cast<double>(raw), static_cast<double>(held)});
    raw = held;
}

// Whole numbers in full, others (the accelerometer's float) to float's
// precision.
std::string numberText(double value) {
    char text[64];
    // Example: 150.0 prints "150"; 409.6f, as a double 409.600006..., prints "409.6" at seven
    // significant digits; values from 1e15 up take %.7g as well.
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value))
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

}  // namespace

void clampToControls(PresetChannelRecord& r, int slot, ClampReport& report) {
    // A slot outside 0..6 is labelled "channel"; otherwise the slot's name, such as "Pistol 1 ",
    // prefixes the table's own label.
    const std::string channel = std::string(slot >= 0 && slot < kPresetSlotCount ? kSlotNames[slot] : "channel") + " ";
    for (const ChannelParameter* parameter : parametersInReportOrder())
        clampValue(r.*parameter->number, parameter->range, channel + parameter->what, report);
}

void clampKnucklesFixToControls(int32_t& freezeDuration, float& acceleroMaxRaw, ClampReport& report) {
    clampValue(freezeDuration, control_range::kFreezeDuration, "freeze duration", report);
    clampAcceleroMax(acceleroMaxRaw, report);
}

ClampReport clampToControls(Preset& preset) {
    ClampReport report;
    // Slots in order, then the knuckles-fix values: this order is the order of the report line.
    for (int slot = 0; slot < kPresetSlotCount; ++slot) clampToControls(preset.channels[slot], slot, report);
    clampKnucklesFixToControls(preset.freezeDuration, preset.acceleroMaxRaw, report);
    return report;
}

std::string clampReportLine(std::string_view presetName, const ClampReport& report) {
    if (report.empty()) return {};
    // Example: Presets : "M16" has values out of range, clamped: freeze duration 300 -> 150,
    // accelerometer limit 40000 -> 30720, then a line break.
    std::string line = "Presets : \"" + std::string(presetName) + "\" has values out of range, clamped:";
    for (size_t i = 0; i < report.size(); ++i) {
        line += i == 0 ? " " : ", ";
        line += report[i].what + " " + numberText(report[i].from) + " -> " + numberText(report[i].to);
    }
    return line + "\n";
}

int selectorEntryOfPreset(const PresetList& presets, int listIndex) {
    if (listIndex < 0 || static_cast<size_t>(listIndex) >= presets.size()) return -1;
    if (presets[static_cast<size_t>(listIndex)].name() == kLastPresetName) return -1;
    int entry = 0;
    // Counts the shown presets before listIndex, inverting presetOfSelectorEntry: in [default,
    // last, M16], index 2 gives entry 1.
    for (int i = 0; i < listIndex; ++i)
        if (presets[static_cast<size_t>(i)].name() != kLastPresetName) ++entry;
    return entry;
}

int presetIndexToSave(const PresetList& presets, int selectedIndex, std::string_view name) {
    // A name match wins over the selection; "last" never matches, so saving under it falls through
    // to the selected index.
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name() == name && name != kLastPresetName) return static_cast<int>(i);
    if (selectedIndex >= 0 && static_cast<size_t>(selectedIndex) < presets.size()) return selectedIndex;
    return -1;
}
