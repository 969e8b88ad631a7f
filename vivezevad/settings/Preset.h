// A preset: every channel's tunable parameters and the knuckles-fix
// parameters under one name, and its text form, one line of "Profils.txt".
//
// A line is 129 tokens separated by single spaces: for each of the seven
// slots (channel codes 2, 3, 4, 5, 6, 7, then 0) the 18 values of a
// PresetChannelRecord in declaration order, then the knuckles fix enabled
// flag, the freeze duration and the accelerometer maximum. Integers are
// decimal, flags "0"/"1", the accelerometer maximum printf "%f".
//
// Reading is lenient, as the file may have been edited by hand: any white
// space separates tokens (so a preset may even span lines), and numbers are
// read the way C's decimal conversions read them — leading digits count,
// whatever follows is ignored, a token that does not start with a number
// reads as 0.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int kPresetSlotCount = 7;
constexpr int kPresetChannelTokens = 18;
constexpr int kPresetTokens = kPresetSlotCount * kPresetChannelTokens + 3;  // 129
constexpr size_t kPresetNameMaxLength = 29;
// The program's own presets: "last" holds the state at exit and is applied
// at start-up; "default" is shipped with the program.
constexpr std::string_view kLastPresetName = "last";
constexpr std::string_view kDefaultPresetName = "default";
// The selector's final entry, which starts a new preset.
constexpr std::string_view kNewPresetEntry = "<new>";

// Accelerometer raw counts: 4096 per G, the sliders step in tenths of a G.
constexpr float kAcceleroRawPerTenthG = 409.6f;

// The parameters of one slot, in the file's token order.
struct PresetChannelRecord {
    std::string name;  // the preset's name, repeated in each of its seven records
    int32_t kickThreshold = 0;
    int32_t bigRumbleThreshold = 0;
    int32_t kickPower = 0;
    int32_t minRumbleDuration = 0;
    bool listenLeft = false;
    bool listenRight = false;
    bool leftAsKick = false;
    bool rightAsKick = false;
    bool leftAsRumble = false;
    bool rightAsRumble = false;
    int32_t minShotDelay = 0;
    bool backwardCompatibility = false;
    bool nativeEnabled = false;  // kept in the file, never applied
    int32_t nativeKickPowerCoef = 0;
    int32_t nativeRumblePowerCoef = 0;
    int32_t nativeDurationCoef = 0;
    int32_t rumbleThreshold = 0;

    bool operator==(const PresetChannelRecord&) const = default;
};

struct Preset {
    std::array<PresetChannelRecord, kPresetSlotCount> channels;  // slot order
    bool knucklesFixEnabled = false;
    int32_t freezeDuration = 0;  // milliseconds
    float acceleroMaxRaw = 0;    // raw counts

    // A preset is known by its first record's name.
    const std::string& name() const { return channels[0].name; }
    bool operator==(const Preset&) const = default;
};

// The ranges of the settings controls. A preset from a hand-edited file may
// hold anything; what reaches a channel or the VR driver is held to these.
struct ControlRange {
    int32_t minimum;
    int32_t maximum;
};
namespace control_range {
constexpr ControlRange kPercent{0, 100};  // thresholds, kick power
constexpr ControlRange kMinRumbleDuration{1, 100};
constexpr ControlRange kMinShotDelay{0, 50};
constexpr ControlRange kNativeCoef{0, 200};
constexpr ControlRange kFreezeDuration{0, 150};
constexpr ControlRange kAcceleroTenthsG{1, 75};  // the slider's positions
}  // namespace control_range

// One value that clampToControls changed: what it is (the channel's name
// first for a channel's value) and the value before and after.
struct ClampedValue {
    std::string what;
    double from;
    double to;
};
using ClampReport = std::vector<ClampedValue>;

// Holds every value of a slot's record within its control's range; what was
// changed is added to `report` under the slot's channel name. Flags and the
// name are never changed.
void clampToControls(PresetChannelRecord& record, int slot, ClampReport& report);
// The same for the knuckles fix's freeze duration and accelerometer limit
// (raw counts); a limit that is not a number becomes the start value (5 G).
void clampKnucklesFixToControls(int32_t& freezeDuration, float& acceleroMaxRaw, ClampReport& report);
// Every slot's record, then the knuckles-fix values.
ClampReport clampToControls(Preset& preset);
// "Presets : "<name>" has values out of range, clamped: <what> <from> -> <to>, ..."
// (one line, with its line break); empty when nothing was clamped.
std::string clampReportLine(std::string_view presetName, const ClampReport& report);

// The presets in file order; saving appends to it.
using PresetList = std::vector<Preset>;

// Reads the next 129 tokens as a preset. Returns nothing when the stream
// ends first: an incomplete preset is never half-applied. Names are kept
// whole, however long (the program never writes one longer than 29
// characters, and cutting a hand-made one would change its line on the
// next save); every record keeps the name it was read with.
std::optional<Preset> parsePreset(std::istream& in);
// Every complete preset of a file's text, in order.
PresetList parsePresets(std::string_view text);

// The preset's line, without a line break.
std::string formatPresetLine(const Preset& preset);

// The first token of a line (empty for a blank line): the name of the
// preset the line starts.
std::string_view firstToken(std::string_view line);

// Line edits of the file's text. A preset's line is the one whose first
// token is exactly its name, so "M16" never matches "M16_silenced". The
// result's lines are joined with CR LF (a lone LF counts as a line break on
// reading), with nothing after the last line; when no line matches, the
// text comes back as it was.
//
// Every line of that name is replaced by the preset's line — the first in
// place, later duplicates dropped — or removed when no preset is given.
std::string presetTextWithLineReplaced(std::string_view text, std::string_view name,
                                       const std::optional<Preset>& preset);
// The text with the preset's line after a line break (none when the text is
// empty).
std::string presetTextWithLineAppended(std::string_view text, const Preset& preset);
// The text without any line of the preset's name, then its line at the end.
std::string presetTextWithLineMovedToEnd(std::string_view text, const Preset& preset);

// The selector lists every preset but "last", in list order, then "<new>".
std::vector<std::string> presetSelectorEntries(const PresetList& presets);
// The preset behind a selector entry; nullptr for "<new>" or no such entry.
const Preset* presetOfSelectorEntry(const PresetList& presets, int entry);

// The selector entry that shows the preset at `listIndex` of the list; -1
// for "last", which the selector does not show, or no such preset.
int selectorEntryOfPreset(const PresetList& presets, int listIndex);

// Where "Save preset" puts the preset called `name`, as a list index: over
// the preset that already has that name, so that a name is never on two
// lines; otherwise over the selected preset (`selectedIndex`, renaming it);
// -1 when neither exists: the preset is a new one, appended.
int presetIndexToSave(const PresetList& presets, int selectedIndex, std::string_view name);

// What start-up applies and how the selector shows it: the last preset
// named "last" if any, with the edit field showing "last" and no entry
// selected; otherwise the selector's entry 0; nothing for an empty list.
struct StartupPresetChoice {
    int presetIndex = -1;    // in the list; -1: nothing to apply
    int selectedEntry = -1;  // the selector's entry; -1: none
    std::string editText;    // what the selector's edit field shows
};
StartupPresetChoice chooseStartupPreset(const PresetList& presets);

// The 16-bit accelerometer limit handed to the VR driver: the raw count
// truncated towards zero and held within int16_t (NaN gives 0), since a
// file may hold any number.
int16_t accelLimitFromRaw(float acceleroMaxRaw);

// The name the Save button stores for the selector's text: at most 29
// characters, white space turned into "_" so the name stays one token.
// An empty result names nothing and must not be saved.
std::string presetNameFromInput(std::string_view text);
// "default" and "last" belong to the program; they are never saved or
// deleted from the selector.
bool isReservedPresetName(std::string_view name);
