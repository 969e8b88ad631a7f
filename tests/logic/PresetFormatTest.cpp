/*
 * Tests the preset text format and the logic built on it. A preset is 129 white-space-separated
 * tokens: seven 18-token channel records, then the knuckles-fix flag, the freeze duration and the
 * accelerometer maximum. parsePreset reads these tokens and formatPresetLine writes them back.
 * Further tests cover edits to a preset file's lines by first token, the startup and selector
 * choices that handle "last" specially, name input, and clamping hand-edited values to their
 * controls with one log line. The helpers give every number a distinct value, so a field read into
 * the wrong place shows.
 */
#include "settings/Preset.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

using ::testing::ElementsAre;

namespace {

// One slot's 18 tokens, every number distinct so that a swapped field shows.
std::vector<std::string> recordTokens(const std::string& name, int slot) {
    // Each numeric field is its base plus the slot, so slot 3's kick threshold is 13 and its
    // rumble threshold 93.
    auto n = [slot](int base) { return std::to_string(base + slot); };
    // The order is: name, then kick threshold, big rumble threshold, kick power and minimum rumble
    // duration. Six listen and mapping flags follow, then the delay between shots, backward
    // compatibility, the native switch, three native multipliers and the rumble threshold. The two
    // switches alternate with slot parity.
    return {name,
            n(10),
            n(20),
            n(30),
            n(40),
            "1",
            "0",
            "1",
            "0",
            "0",
            "1",
            n(50),
            slot % 2 ? "1" : "0",
            slot % 2 ? "0" : "1",
            n(60),
            n(70),
            n(80),
            n(90)};
}

// The default text is what formatPresetLine writes for 6 tenths of G, so a joined line formats
// back unchanged.
std::vector<std::string> presetTokens(const std::string& name, const std::string& accelero = "2457.600098") {
    std::vector<std::string> tokens;
    for (int slot = 0; slot < kPresetSlotCount; ++slot)
        for (const std::string& t : recordTokens(name, slot)) tokens.push_back(t);
    // Knuckles fix on, freeze duration -35 (outside its control's range on purpose), then the
    // accelerometer maximum.
    tokens.insert(tokens.end(), {"1", "-35", accelero});
    return tokens;
}

std::string join(const std::vector<std::string>& tokens, const std::string& separator = " ") {
    std::string text;
    // A separator goes only between tokens, never before the first or after the last.
    for (size_t i = 0; i < tokens.size(); ++i) text += (i ? separator : "") + tokens[i];
    return text;
}

std::optional<Preset> parse(const std::string& text) {
    std::istringstream in(text);
    return parsePreset(in);
}

// After recording a failure it returns a default Preset, so the test keeps running and reports
// every bad case.
Preset parsed(const std::string& text) {
    std::optional<Preset> preset = parse(text);
    EXPECT_TRUE(preset.has_value()) << text;
    return preset.value_or(Preset{});
}

}  // namespace

// Seven records of 18 tokens plus 3 make 129. A round trip byte for byte proves both the field
// order and the number formatting.
TEST(PresetFormat, EveryTokenLandsInItsFieldAndFormatsBackByteForByte) {
    const std::string line = join(presetTokens("M16"));
    ASSERT_EQ(presetTokens("M16").size(), 129u);
    Preset p = parsed(line);
    for (int slot = 0; slot < kPresetSlotCount; ++slot) {
        const PresetChannelRecord& r = p.channels[slot];
        SCOPED_TRACE(slot);
        EXPECT_EQ(r.name, "M16");
        EXPECT_EQ(r.kickThreshold, 10 + slot);
        EXPECT_EQ(r.bigRumbleThreshold, 20 + slot);
        EXPECT_EQ(r.kickPower, 30 + slot);
        EXPECT_EQ(r.minRumbleDuration, 40 + slot);
        EXPECT_TRUE(r.listenLeft);
        EXPECT_FALSE(r.listenRight);
        EXPECT_TRUE(r.leftAsKick);
        EXPECT_FALSE(r.rightAsKick);
        EXPECT_FALSE(r.leftAsRumble);
        EXPECT_TRUE(r.rightAsRumble);
        EXPECT_EQ(r.minShotDelay, 50 + slot);
        EXPECT_EQ(r.backwardCompatibility, slot % 2 == 1);
        EXPECT_EQ(r.nativeEnabled, slot % 2 == 0);
        EXPECT_EQ(r.nativeKickPowerCoef, 60 + slot);
        EXPECT_EQ(r.nativeRumblePowerCoef, 70 + slot);
        EXPECT_EQ(r.nativeDurationCoef, 80 + slot);
        EXPECT_EQ(r.rumbleThreshold, 90 + slot);
    }
    EXPECT_TRUE(p.knucklesFixEnabled);
    EXPECT_EQ(p.freezeDuration, -35);
    // An exact float comparison: the text "2457.600098" must parse to the very float 6 *
    // kAcceleroRawPerTenthG.
    EXPECT_EQ(p.acceleroMaxRaw, 6 * kAcceleroRawPerTenthG);
    EXPECT_EQ(formatPresetLine(p), line);  // single spaces, no trailing space, no line break
}

// The float is written with six decimals and parses back to the same float. accelLimitFromRaw
// truncates toward zero, so 409.600006 gives 409.
TEST(PresetFormat, AcceleroMaximumKeepsItsFloatThroughTheText) {
    struct Case {
        int tenthsOfG;
        const char* text;
        int16_t limit;
    };
    const Case cases[] = {{6, "2457.600098", 2457},
                          {75, "30720.000000", 30720},
                          {50, "20480.000000", 20480},
                          {1, "409.600006", 409},
                          {0, "0.000000", 0}};
    for (const Case& c : cases) {
        Preset p = parsed(join(presetTokens("x")));
        p.acceleroMaxRaw = c.tenthsOfG * kAcceleroRawPerTenthG;
        std::string line = formatPresetLine(p);
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), c.text);
        Preset back = parsed(line);
        EXPECT_EQ(back.acceleroMaxRaw, p.acceleroMaxRaw) << c.text;
        EXPECT_EQ(accelLimitFromRaw(back.acceleroMaxRaw), c.limit);
    }
}

// Truncates toward zero and saturates to int16, with infinity at 32767 and NaN at 0. The parser
// keeps inf and NaN as read, so this conversion is what bounds them.
TEST(PresetFormat, AccelLimitStaysWithinSixteenBitsForAnyFileValue) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(accelLimitFromRaw(-2457.9f), -2457);
    EXPECT_EQ(accelLimitFromRaw(32767.9f), 32767);
    EXPECT_EQ(accelLimitFromRaw(40000.0f), 32767);
    EXPECT_EQ(accelLimitFromRaw(-1e30f), -32768);
    EXPECT_EQ(accelLimitFromRaw(inf), 32767);
    EXPECT_EQ(accelLimitFromRaw(std::nanf("")), 0);
    // Values a hand-edited file can carry reach the conversion as read.
    EXPECT_TRUE(std::isinf(parsed(join(presetTokens("x", "1e99"))).acceleroMaxRaw));
    EXPECT_TRUE(std::isnan(parsed(join(presetTokens("x", "nan"))).acceleroMaxRaw));
}

// Integers are read in base 10, stopping at the first non-digit and saturating, so "0x1F" gives 0
// and "1.5" gives 1. Flags are true for any nonzero integer, including "-1", while "0.9" stops at
// the dot and gives false. Floats stop at the first character that does not fit, and take
// exponents.
TEST(PresetFormat, NumbersAreReadTheLenientCWay) {
    // Token 1 is slot 0's kick threshold (an int), token 5 its listen-left
    // flag, token 128 the accelerometer maximum (a float).
    struct Case {
        int token;
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {1, "1.5", 1},
        {1, "12x", 12},
        {1, "abc", 0},
        {1, "-7", -7},
        {1, "+5", 5},
        {1, "0x1F", 0},
        {1, "99999999999", std::numeric_limits<int32_t>::max()},
        {1, "-99999999999", std::numeric_limits<int32_t>::min()},
        {5, "2", 1},
        {5, "-1", 1},
        {5, "0.9", 0},
        {5, "yes", 0},
        {5, "1abc", 1},
        {128, "2457.6abc", double(2457.6f)},
        {128, "abc", 0},
        {128, "1e3", 1000},
        {128, "-12", -12},
    };
    // Only one token changes per case, so any difference traces back to it.
    for (const Case& c : cases) {
        std::vector<std::string> tokens = presetTokens("x");
        tokens[c.token] = c.text;
        Preset p = parsed(join(tokens));
        // Int, bool and float fields are widened to double, so one expected column serves all
        // three.
        double got = c.token == 1   ? double(p.channels[0].kickThreshold)
                     : c.token == 5 ? double(p.channels[0].listenLeft)
                                    : double(p.acceleroMaxRaw);
        EXPECT_EQ(got, c.expected) << "token " << c.token << " = " << c.text;
    }
}

// Tabs, runs of spaces, CR and LF all separate tokens, and white space before or after the preset
// is ignored.
TEST(PresetFormat, AnyWhiteSpaceSeparatesTokens) {
    const std::vector<std::string> tokens = presetTokens("M16");
    const Preset expected = parsed(join(tokens));
    for (const char* separator : {"\t", "   ", "\r\n", "\n", " \t\r\n "})
        EXPECT_EQ(parsed(join(tokens, separator)), expected) << testing::PrintToString(separator);
    EXPECT_EQ(parsed("\r\n\t  " + join(tokens) + "  \r\n"), expected);
}

// A preset needs all 129 tokens, and 128 gives no value. parsePresets keeps the complete presets
// before a trailing partial one and drops the partial. Blank text adds nothing.
TEST(PresetFormat, OnlyCompletePresetsAreRead) {
    const std::string a = join(presetTokens("A"));
    const std::string b = join(presetTokens("B"));
    std::vector<std::string> partial = presetTokens("C");
    partial.pop_back();  // 128 tokens

    EXPECT_FALSE(parse(join(partial)).has_value());
    EXPECT_TRUE(parsePresets("").empty());
    EXPECT_TRUE(parsePresets(" \r\n\t").empty());

    PresetList list = parsePresets(a + "\r\n" + b + "\r\n" + join(partial));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name(), "A");
    EXPECT_EQ(list[1].name(), "B");
    // 90 plus slot 6, so the second preset was read from its own tokens.
    EXPECT_EQ(list[1].channels[6].rumbleThreshold, 96);
    EXPECT_EQ(parsePresets(a + "\r\n" + b + "\r\n\r\n  \t"), list);
}

// Index 18 is slot 1's name token. The preset's name is slot 0's record name, a 40-character name
// is read whole, and both names are written back unchanged.
TEST(PresetFormat, LongAndOddNamesAreKeptWhole) {
    const std::string longName(40, 'n');
    std::vector<std::string> tokens = presetTokens(longName);
    tokens[18] = "other";  // slot 1's record names something else
    const std::string line = join(tokens);
    Preset p = parsed(line);
    EXPECT_EQ(p.name(), longName);
    EXPECT_EQ(p.channels[1].name, "other");
    EXPECT_EQ(formatPresetLine(p), line);
}

namespace {

// Only slot 0's kick threshold varies, so two presets of the same name can still differ.
Preset named(const std::string& name, int kickThreshold = 10) {
    Preset p = parsed(join(presetTokens(name)));
    p.channels[0].kickThreshold = kickThreshold;
    return p;
}

// Lines that are not real presets: only their first tokens matter to the edits.
const std::string kFile = "default 1 1\r\nM16 2 2\r\nM16_silenced 3 3\r\nlast 4 4\r\nPistol 5 5";

}  // namespace

// A line matches only when its first token equals the name exactly, so "M1", "M16_", "2" and ""
// leave the text as it was. A preset replaces the matching line in place, and nullopt removes it.
// The remaining lines keep CRLF between them.
TEST(PresetLineEdits, OnlyTheLineWhoseFirstTokenIsTheNameChanges) {
    const std::string m16 = formatPresetLine(named("M16", 77));
    struct Case {
        const char* name;
        bool replace;
        std::string expected;
    };
    const Case cases[] = {
        {"M16", true, "default 1 1\r\n" + m16 + "\r\nM16_silenced 3 3\r\nlast 4 4\r\nPistol 5 5"},
        {"M16", false, "default 1 1\r\nM16_silenced 3 3\r\nlast 4 4\r\nPistol 5 5"},
        {"M16_silenced", false, "default 1 1\r\nM16 2 2\r\nlast 4 4\r\nPistol 5 5"},
        {"last", false, "default 1 1\r\nM16 2 2\r\nM16_silenced 3 3\r\nPistol 5 5"},
        {"Pistol", false, "default 1 1\r\nM16 2 2\r\nM16_silenced 3 3\r\nlast 4 4"},
        {"default", false, "M16 2 2\r\nM16_silenced 3 3\r\nlast 4 4\r\nPistol 5 5"},
        {"M1", false, kFile},
        {"M16_", true, kFile},
        {"2", false, kFile},  // a later token is no name
        {"", false, kFile},
    };
    for (const Case& c : cases) {
        std::optional<Preset> preset;
        if (c.replace) preset = named("M16", 77);
        EXPECT_EQ(presetTextWithLineReplaced(kFile, c.name, preset), c.expected)
            << c.name << (c.replace ? " replaced" : " removed");
    }
}

// When a line matches, the text is rebuilt with CRLF between lines and LF-only breaks converted. A
// blank line between others is kept, but blank or white-space-only lines at the end are dropped,
// with no break after the last line. When nothing matches, the text comes back untouched, LF
// breaks and all.
TEST(PresetLineEdits, RewrittenTextHasCrLfBetweenLinesAndNothingAfterTheLast) {
    // Hand-edited: LF only, indented, blank lines, a line break at the end.
    const std::string edited = "a 1\n  M16 2\r\n\nb 3\n\r\n  \n";
    EXPECT_EQ(presetTextWithLineReplaced(edited, "M16", std::nullopt), "a 1\r\n\r\nb 3");
    EXPECT_EQ(presetTextWithLineReplaced(edited, "none", std::nullopt), edited);  // untouched
    EXPECT_EQ(presetTextWithLineReplaced("M16 1\r\n", "M16", std::nullopt), "");
    // Duplicates: the first is replaced in place, the others go.
    const std::string line = formatPresetLine(named("M16"));
    // The first duplicate is replaced in place, and every later line of that name is removed.
    EXPECT_EQ(presetTextWithLineReplaced("M16 1\r\na 2\r\nM16 3", "M16", named("M16")), line + "\r\na 2");
}

// Appending puts CRLF only between lines. Moving to the end removes every line of that name, older
// duplicates included, and appends one formatted line, so doing it twice gives the same text.
TEST(PresetLineEdits, AppendAndMoveToEnd) {
    const Preset last = named("last", 55);
    const std::string line = formatPresetLine(last);
    EXPECT_EQ(presetTextWithLineAppended("", last), line);
    EXPECT_EQ(presetTextWithLineAppended("a 1", last), "a 1\r\n" + line);
    EXPECT_EQ(presetTextWithLineMovedToEnd("", last), line);
    EXPECT_EQ(presetTextWithLineMovedToEnd("last 0", last), line);
    EXPECT_EQ(presetTextWithLineMovedToEnd(kFile, last),
              "default 1 1\r\nM16 2 2\r\nM16_silenced 3 3\r\nPistol 5 5\r\n" + line);
    // Twice, and with an older duplicate: exactly one "last", at the end.
    std::string twice = presetTextWithLineMovedToEnd(presetTextWithLineMovedToEnd("last 9\r\n" + kFile, last), last);
    EXPECT_EQ(twice, "default 1 1\r\nM16 2 2\r\nM16_silenced 3 3\r\nPistol 5 5\r\n" + line);
}

// The last preset named exactly "last" wins, with entry -1 because the selector leaves "last" out.
// Otherwise the first preset is chosen at entry 0. An empty list gives -1 for both and empty edit
// text. Names that merely start with "last" count as ordinary.
TEST(PresetSelection, StartupPrefersTheLastPresetNamedLast) {
    struct Case {
        std::vector<std::string> names;
        int index, entry;
        std::string edit;
    };
    const Case cases[] = {
        {{}, -1, -1, ""},
        {{"default", "M16"}, 0, 0, "default"},
        {{"last", "M16"}, 0, -1, "last"},
        {{"M16", "last", "default", "last"}, 3, -1, "last"},
        {{"lastly", "last_"}, 0, 0, "lastly"},
    };
    for (const Case& c : cases) {
        PresetList list;
        for (const std::string& name : c.names) list.push_back(named(name));
        StartupPresetChoice choice = chooseStartupPreset(list);
        EXPECT_EQ(choice.presetIndex, c.index) << testing::PrintToString(c.names);
        EXPECT_EQ(choice.selectedEntry, c.entry) << testing::PrintToString(c.names);
        EXPECT_EQ(choice.editText, c.edit) << testing::PrintToString(c.names);
    }
}

// Entries follow list order, leaving out every "last" and ending with "<new>".
// presetOfSelectorEntry skips the same presets, so entry 2 is list[4], while "<new>" or -1 gives
// nullptr.
TEST(PresetSelection, SelectorListsEveryPresetButLastThenNew) {
    PresetList list{named("last"), named("default"), named("M16", 1), named("last"), named("M16", 2)};
    EXPECT_THAT(presetSelectorEntries(list), ElementsAre("default", "M16", "M16", "<new>"));
    EXPECT_THAT(presetSelectorEntries({}), ElementsAre("<new>"));
    EXPECT_EQ(presetOfSelectorEntry(list, 0), &list[1]);
    EXPECT_EQ(presetOfSelectorEntry(list, 2), &list[4]);
    EXPECT_EQ(presetOfSelectorEntry(list, 3), nullptr);  // "<new>"
    EXPECT_EQ(presetOfSelectorEntry(list, -1), nullptr);
}

// Each space or tab becomes one underscore, so runs stay runs, and the result is cut to 29
// characters. Only the exact lower-case "default" and "last" are reserved.
TEST(PresetNames, InputBecomesOneTokenOfAtMost29Characters) {
    EXPECT_EQ(presetNameFromInput("my rifle  set"), "my_rifle__set");
    EXPECT_EQ(presetNameFromInput("a\tb"), "a_b");
    EXPECT_EQ(presetNameFromInput(std::string(40, 'x')), std::string(29, 'x'));
    EXPECT_EQ(presetNameFromInput(""), "");
    EXPECT_TRUE(isReservedPresetName("default"));
    EXPECT_TRUE(isReservedPresetName("last"));
    EXPECT_FALSE(isReservedPresetName("Last"));
    EXPECT_FALSE(isReservedPresetName("last_"));
}

// Selected is a list index, with -1 for "<new>". A name already in the list, matched
// case-sensitively, wins over the selection. Otherwise the selected preset is used under the new
// name, or -1, meaning append, when nothing is selected.
TEST(PresetSelection, SavingAnExistingNameGoesOverThatPresetWhateverIsSelected) {
    const PresetList list{named("default"), named("last"), named("other"), named("renamed")};
    struct Case {
        int selected;
        std::string name;
        int expected;
    };
    const Case cases[] = {
        {-1, "renamed", 3},   // "<new>" selected, the name is taken: that preset, not a new line
        {2, "renamed", 3},    // another preset selected: still the one of that name
        {2, "other", 2},      // the selected preset under its own name
        {2, "fresh", 2},      // a new name while a preset is selected: that preset, renamed
        {-1, "fresh", -1},    // a new name with nothing selected: appended
        {-1, "Renamed", -1},  // names are case-sensitive
    };
    for (const Case& c : cases)
        EXPECT_EQ(presetIndexToSave(list, c.selected, c.name), c.expected) << c.selected << " " << c.name;

    // The selector leaves "last" out, so its entries shift past it.
    EXPECT_EQ(selectorEntryOfPreset(list, 0), 0);
    EXPECT_EQ(selectorEntryOfPreset(list, 1), -1);
    EXPECT_EQ(selectorEntryOfPreset(list, 3), 2);
    EXPECT_EQ(selectorEntryOfPreset(list, 4), -1);
    EXPECT_EQ(selectorEntryOfPreset(list, -1), -1);
}

namespace {
// A preset with every value within its control's range (the parsing
// fixture's delays and freeze are not).
Preset withinRange(const std::string& name) {
    // The parsing fixture's delays (50 plus slot) and freeze duration (-35) are out of range. They
    // are reset here so each clamp case changes only the field it sets.
    Preset p = named(name);
    for (PresetChannelRecord& r : p.channels) r.minShotDelay = 20;
    p.freezeDuration = 35;
    return p;
}
}  // namespace

// Each field is tried below its range, at both ends and above it. In-range values leave the preset
// equal and the report empty. A clamped value gives exactly one entry naming slot 4's channel,
// "Other", and the field, with the old and new values.
TEST(PresetClamp, EveryValueIsHeldToItsControlsRange) {
    // field, value that is below, value above, and the range's ends
    struct Case {
        const char* what;
        int32_t PresetChannelRecord::*field;
        int32_t low, high, minimum, maximum;
    };
    const Case cases[] = {
        {"kick threshold", &PresetChannelRecord::kickThreshold, -1, 101, 0, 100},
        {"big rumble threshold", &PresetChannelRecord::bigRumbleThreshold, -50, 255, 0, 100},
        {"rumble threshold", &PresetChannelRecord::rumbleThreshold, std::numeric_limits<int32_t>::min(), 1000, 0, 100},
        {"kick power", &PresetChannelRecord::kickPower, -3, 300, 0, 100},
        {"minimum rumble duration", &PresetChannelRecord::minRumbleDuration, 0, 101, 1, 100},
        {"delay between shots", &PresetChannelRecord::minShotDelay, -10, 51, 0, 50},
        {"native kick power multiplier", &PresetChannelRecord::nativeKickPowerCoef, -1, 201, 0, 200},
        {"native rumble power multiplier", &PresetChannelRecord::nativeRumblePowerCoef, -1, 9999, 0, 200},
        {"native rumble duration multiplier", &PresetChannelRecord::nativeDurationCoef, -7, 201, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t value : {c.low, c.minimum, c.maximum, c.high}) {
            Preset p = withinRange("hand");
            // A pointer to member lets one loop cover every int field of a record.
            p.channels[4].*c.field = value;
            const Preset before = p;
            const ClampReport report = clampToControls(p);
            const int32_t held = std::clamp(value, c.minimum, c.maximum);
            EXPECT_EQ(p.channels[4].*c.field, held);
            if (held == value) {
                EXPECT_TRUE(report.empty());
                EXPECT_EQ(p, before);
                continue;
            }
            ASSERT_EQ(report.size(), 1u);
            EXPECT_EQ(report[0].what, std::string("Other ") + c.what);
            EXPECT_EQ(report[0].from, value);
            EXPECT_EQ(report[0].to, held);
        }
    }
}

// The raw maximum is held to 1 to 75 tenths of G, and NaN becomes the 5 G start value. One report
// entry is expected exactly when the value changes. For NaN, c.expected == c.accelero is false, so
// one entry is expected. Freeze duration is held to 0..150.
TEST(PresetClamp, KnucklesFixValuesAreHeldToTheirSliders) {
    const float lowest = 1 * kAcceleroRawPerTenthG, highest = 75 * kAcceleroRawPerTenthG;
    struct Case {
        float accelero;
        float expected;
    };
    const Case cases[] = {
        {0.0f, lowest},     // a limit of 0 would zero the accelerometer
        {-100.0f, lowest},  // a negative one would invert its sign
        {409.5f, lowest},
        {lowest, lowest},
        {2457.600098f, 2457.600098f},
        {highest, highest},
        {30721.0f, highest},
        {std::numeric_limits<float>::infinity(), highest},
        {std::numeric_limits<float>::quiet_NaN(), 50 * kAcceleroRawPerTenthG},  // the start value, 5 G
    };
    for (const Case& c : cases) {
        Preset p = withinRange("hand");
        p.acceleroMaxRaw = c.accelero;
        ClampReport report = clampToControls(p);
        EXPECT_EQ(p.acceleroMaxRaw, c.expected) << c.accelero;
        EXPECT_EQ(report.size(), c.expected == c.accelero ? 0u : 1u) << c.accelero;
    }
    for (int32_t freeze : {-1, 0, 150, 151, 100000}) {
        Preset p = withinRange("hand");
        p.freezeDuration = freeze;
        clampToControls(p);
        EXPECT_EQ(p.freezeDuration, std::clamp(freeze, 0, 150));
    }
}

// Entries come in slot order (slot 0 "Rifle Butt", slot 6 "All"), then the freeze duration and the
// accelerometer limit, each written as "from -> to". The line ends with a line break. An empty
// report gives an empty string, so nothing is logged.
TEST(PresetClamp, OneLogLineNamesThePresetAndEveryClampedValue) {
    Preset p = withinRange("hand_edited");
    p.channels[0].kickThreshold = 250;
    p.channels[6].minShotDelay = -5;
    p.freezeDuration = 400;
    p.acceleroMaxRaw = 0;
    const ClampReport report = clampToControls(p);
    EXPECT_EQ(clampReportLine(p.name(), report),
              "Presets : \"hand_edited\" has values out of range, clamped: Rifle Butt kick threshold 250 -> 100, "
              "All delay between shots -5 -> 0, freeze duration 400 -> 150, accelerometer limit 0 -> "
              "409.6\n");
    EXPECT_EQ(clampReportLine("x", {}), "");
}
