/*
 * Tests presets, which store the settings of every output channel and the Knuckles fix as one line
 * each in a preset file. The tests cover writing, replacing and removing those lines, reading them
 * back, applying them, capturing the current state and choosing a preset at startup. Each test
 * runs with `folder` as the current directory, so the file and its temporary file are made there;
 * TearDown restores the old directory. samplePreset gives values that can be told apart per slot
 * and seed, and expectChannelsHold checks an applied preset against what the setters produce. The
 * write tests also check that no temporary file survives and that a failed rewrite leaves the old
 * bytes.
 */
#include <gmock/gmock.h>
#include <windows.h>

#include <functional>

#include "CompanionTestSupport.h"
#include "devices/OutputChannel.h"
#include "settings/KnucklesFixParameters.h"
#include "settings/PresetFile.h"
#include "settings/Presets.h"
#include "steamvr/SteamDriverInterface.h"
#include "shared/Win32Kit.h"

using ::testing::ElementsAre;

namespace {

// A preset whose every value differs from the channels' start values and
// from slot to slot; `seed` tells presets apart.
Preset samplePreset(const std::string& name, int seed = 0) {
    // Only samplePreset's field values are chosen here; the record layout comes from Preset and
    // PresetChannelRecord.
    Preset p;
    for (int slot = 0; slot < kChannelCount; ++slot) {
        PresetChannelRecord& r = p.channels[slot];
        // v = seed + slot, so each numeric field differs from slot to slot and from seed to seed.
        // For example, kickThreshold is 7 in slot 0 with seed 0 and 9 in slot 1 with seed 1.
        int v = seed + slot;
        r.name = name;
        r.kickThreshold = 7 + v;
        r.bigRumbleThreshold = 29 + v;
        r.kickPower = 33 + v;
        r.minRumbleDuration = 40 + v;
        // Bits 0, 1 and 2 of the slot drive the listen, kick and rumble pairs. Each pair is set
        // opposite, so one side of every pair is on.
        r.listenLeft = slot & 1;
        r.listenRight = !(slot & 1);
        r.leftAsKick = slot & 2;
        r.rightAsKick = !(slot & 2);
        r.leftAsRumble = slot & 4;
        r.rightAsRumble = !(slot & 4);
        r.minShotDelay = 20 + v;
        r.backwardCompatibility = slot % 3 == 0;
        // false, so tests can see that applying a preset leaves each channel's own flag alone.
        r.nativeEnabled = false;
        r.nativeKickPowerCoef = 60 + v;
        r.nativeRumblePowerCoef = 70 + v;
        r.nativeDurationCoef = 80 + v;
        r.rumbleThreshold = 81 + v;
    }
    p.knucklesFixEnabled = true;
    p.freezeDuration = 55 + seed;
    // Given in tenths of g times kAcceleroRawPerTenthG: seed 0 gives 6 tenths.
    p.acceleroMaxRaw = (6 + seed) * kAcceleroRawPerTenthG;
    return p;
}

class PresetsTest : public CompanionTest {
protected:
    void SetUp() override {
        // The base SetUp runs first. The Knuckles-fix values are then reset to their start values,
        // so settings applied by an earlier test do not carry over.
        CompanionTest::SetUp();
        DWORD n = GetCurrentDirectoryW(MAX_PATH, previousDirectory);
        // GetCurrentDirectoryW returns the needed size when the buffer is too small, so n <
        // MAX_PATH proves the whole path was saved.
        ASSERT_TRUE(n > 0 && n < MAX_PATH);
        ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
        KnucklesFixParameters& fix = knucklesFixParameters();
        fix.setKnucklesFixEnabled(knuckles_fix_start::kEnabled);
        fix.setAcceleroMaxRaw(knuckles_fix_start::kAcceleroMaxRaw);
        fix.setFreezeDuration(knuckles_fix_start::kFreezeDuration);
    }

    void TearDown() override {
        // The listener is cleared so slot0Snapshots does not fire in later tests. The read-only
        // attribute is removed because the obstacle test may leave it set, and the directory is
        // restored before the base TearDown.
        backwardCompatibilityChanges().setListener(nullptr);
        SetFileAttributesW(presetPath().c_str(), FILE_ATTRIBUTE_NORMAL);
        SetCurrentDirectoryW(previousDirectory);
        CompanionTest::TearDown();
    }

    std::wstring presetPath() const { return folder + kPresetFileName; }
    std::string fileText() const { return readText(presetPath()); }
    bool tempFileLeft() const { return fileExists(folder + presetTempFileName()); }

    void writeFile(const std::string& text) {
        // CREATE_ALWAYS replaces any earlier content, so each writeFile gives exactly `text`.
        const kit::UniqueHandle file(CreateFileW(presetPath().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD written = 0;
        WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        ASSERT_EQ(written, text.size());
    }

    // Every channel holds the preset's values, set through the setters, with
    // its native-enabled flag left as `nativeEnabled`.
    void expectChannelsHold(const Preset& p, bool nativeEnabled) {
        for (int slot = 0; slot < kChannelCount; ++slot) {
            SCOPED_TRACE(slot);
            const PresetChannelRecord& r = p.channels[slot];
            const OutputChannel& c = outputChannel(slot);
            // A fresh channel run through the same setters gives the expected 255-scale values
            // without restating their formula here.
            OutputChannel twins;  // what the setters make of the percents
            twins.setKickThreshold(r.kickThreshold);
            twins.setBigRumbleThreshold(r.bigRumbleThreshold);
            twins.setKickPower(r.kickPower);
            twins.setRumbleThreshold(r.rumbleThreshold);
            EXPECT_EQ(c.kickThreshold, r.kickThreshold);
            EXPECT_EQ(c.kickThreshold255, twins.kickThreshold255);
            EXPECT_EQ(c.bigRumbleThreshold, r.bigRumbleThreshold);
            EXPECT_EQ(c.bigRumbleThreshold255, twins.bigRumbleThreshold255);
            EXPECT_EQ(c.kickPower, r.kickPower);
            EXPECT_EQ(c.kickPower255, twins.kickPower255);
            EXPECT_EQ(c.rumbleThreshold, r.rumbleThreshold);
            EXPECT_EQ(c.rumbleThreshold255, twins.rumbleThreshold255);
            EXPECT_EQ(c.minRumbleDuration, r.minRumbleDuration);
            EXPECT_EQ(c.listenLeft, r.listenLeft);
            EXPECT_EQ(c.listenRight, r.listenRight);
            EXPECT_EQ(c.leftAsKick, r.leftAsKick);
            EXPECT_EQ(c.rightAsKick, r.rightAsKick);
            EXPECT_EQ(c.leftAsRumble, r.leftAsRumble);
            EXPECT_EQ(c.rightAsRumble, r.rightAsRumble);
            EXPECT_EQ(c.minShotDelay, r.minShotDelay);
            EXPECT_EQ(c.backwardCompatibility, r.backwardCompatibility);
            // Compared with the argument rather than the record, because apply does not copy the
            // flag.
            EXPECT_EQ(c.nativeEnabled, nativeEnabled);
            EXPECT_EQ(c.nativeKickPowerCoef, r.nativeKickPowerCoef);
            EXPECT_EQ(c.nativeRumblePowerCoef, r.nativeRumblePowerCoef);
            EXPECT_EQ(c.nativeDurationCoef, r.nativeDurationCoef);
        }
        const KnucklesFixParameters& fix = knucklesFixParameters();
        EXPECT_EQ(fix.knucklesFixEnabled(), p.knucklesFixEnabled);
        EXPECT_EQ(fix.freezeDuration(), p.freezeDuration);
        EXPECT_EQ(fix.acceleroMaxRaw(), p.acceleroMaxRaw);
        // The record published to the driver must follow the fix: enabled as 1 or 0, and
        // accelLimit derived from the raw maximum by accelLimitFromRaw.
        KnucklesFixSettings published = steamDriverInterface().currentRecord();
        EXPECT_EQ(published.enabled, p.knucklesFixEnabled ? 1 : 0);
        EXPECT_EQ(published.accelLimit, accelLimitFromRaw(p.acceleroMaxRaw));
    }

    wchar_t previousDirectory[MAX_PATH] = {};
};

}  // namespace

TEST_F(PresetsTest, AppendBuildsTheFileByteForByteAndLoadReadsItBack) {
    const Preset a = samplePreset("default", 0), b = samplePreset("M16", 1);
    // Without a file, loading gives no presets, and removing a name succeeds without creating the
    // file.
    EXPECT_TRUE(loadPresets().empty());
    EXPECT_TRUE(replacePresetLine("default", std::nullopt));  // nothing to remove: still no file
    EXPECT_FALSE(fileExists(presetPath()));

    EXPECT_TRUE(appendPresetLine(a));
    EXPECT_EQ(fileText(), formatPresetLine(a));  // no leading line break, none at the end
    EXPECT_TRUE(appendPresetLine(b));
    // Lines are joined by CRLF with nothing after the last one.
    EXPECT_EQ(fileText(), formatPresetLine(a) + "\r\n" + formatPresetLine(b));
    // Preset equality covers every field, so this checks a full round trip.
    EXPECT_THAT(loadPresets(), ElementsAre(a, b));
    EXPECT_FALSE(tempFileLeft());
}

TEST_F(PresetsTest, ReplaceAndRemoveTouchOnlyTheNamedLine) {
    const Preset presets[] = {samplePreset("default", 0), samplePreset("M16", 1), samplePreset("M16_silenced", 2),
                              samplePreset("last", 3)};
    std::string text;
    // Builds the same layout that appendPresetLine produces.
    for (const Preset& p : presets) text += (text.empty() ? "" : "\r\n") + formatPresetLine(p);
    writeFile(text);

    const Preset m16 = samplePreset("M16", 9);
    // The replaced line keeps its place between its neighbours.
    EXPECT_TRUE(replacePresetLine("M16", m16));
    EXPECT_THAT(loadPresets(), ElementsAre(presets[0], m16, presets[2], presets[3]));
    EXPECT_TRUE(replacePresetLine("M16_silenced", std::nullopt));
    // "M1" is only a prefix of "M16". Removing it still returns true but changes nothing, as the
    // text check below shows M16 kept.
    EXPECT_TRUE(replacePresetLine("M1", std::nullopt));
    EXPECT_EQ(fileText(),
              formatPresetLine(presets[0]) + "\r\n" + formatPresetLine(m16) + "\r\n" + formatPresetLine(presets[3]));
    EXPECT_FALSE(tempFileLeft());
}

TEST_F(PresetsTest, IncompleteTrailingPresetIsIgnoredAndKeptInTheFile) {
    const Preset a = samplePreset("A", 0), b = samplePreset("B", 1);
    std::string partial = formatPresetLine(samplePreset("C", 2));
    // Cuts at the last space, dropping the final token.
    partial.resize(partial.rfind(' '));  // a write cut short: 128 tokens
    const std::string text = formatPresetLine(a) + "\r\n" + formatPresetLine(b) + "\r\n" + partial;
    writeFile(text);
    EXPECT_THAT(loadPresets(), ElementsAre(a, b));
    EXPECT_TRUE(replacePresetLine("A", std::nullopt));
    // The rewrite keeps the incomplete line verbatim at the end.
    EXPECT_EQ(fileText(), formatPresetLine(b) + "\r\n" + partial);

    // Lines that do not form a preset, including empty ones, yield no presets.
    writeFile("abc 1 2\r\n\r\n");
    EXPECT_TRUE(loadPresets().empty());
}

TEST_F(PresetsTest, CaptureAfterApplyGivesThePresetBackButNativeEnabled) {
    // Every native flag is set first, so the check can show that apply leaves them as they were.
    for (int slot = 0; slot < kChannelCount; ++slot) outputChannel(slot).setNativeEnabled(true);
    Preset p = samplePreset("M16", 3);
    applyPreset(p);
    expectChannelsHold(p, true);

    Preset captured = capturePreset("M16");
    for (PresetChannelRecord& r : p.channels) r.nativeEnabled = true;  // the channels' own
    EXPECT_EQ(captured, p);
    // capture gives every channel record the requested name, shown here for slot 6.
    EXPECT_EQ(capturePreset("x").channels[6].name, "x");
}

namespace {
// What a channel held when its backward compatibility was set.
struct Snapshot {
    // Only these fields are needed to tell which settings were set before backward compatibility
    // and which after.
    int32_t kickThreshold, kickPower, minShotDelay, nativeDurationCoef, rumbleThreshold;
    bool leftAsKick;
};
std::vector<Snapshot> snapshots;
// Only the first call is kept, so later backward-compatibility changes during the same apply
// cannot overwrite it. The bool argument is ignored.
void snapshotSlot0(bool) {
    const OutputChannel& c = outputChannel(0);
    if (snapshots.empty())
        snapshots.push_back(
            {c.kickThreshold, c.kickPower, c.minShotDelay, c.nativeDurationCoef, c.rumbleThreshold, c.leftAsKick});
}
// A namespace-level object, so it outlives the test that registers it; TearDown clears the
// registration.
FunctionListener<bool> slot0Snapshots(snapshotSlot0);
}  // namespace

TEST_F(PresetsTest, ApplySetsTheRumbleThresholdLastAndNativeCoefficientsAfterBackwardCompatibility) {
    const OutputChannel& c = outputChannel(0);
    const Snapshot before{c.kickThreshold,      c.kickPower,       c.minShotDelay,
                          c.nativeDurationCoef, c.rumbleThreshold, c.leftAsKick};
    const Preset p = samplePreset("M16", 0);
    // The preset must change leftAsKick, or the snapshot could not prove it was set first.
    ASSERT_NE(before.leftAsKick, p.channels[0].leftAsKick);
    snapshots.clear();
    backwardCompatibilityChanges().setListener(&slot0Snapshots);
    applyPreset(p);
    // snapshotSlot0 keeps at most one entry, so this asserts the listener fired during apply.
    ASSERT_EQ(snapshots.size(), 1u);
    // At the moment backward compatibility changes, the kick settings and shot delay already hold
    // the preset's values. The native duration coefficient and the rumble threshold still hold the
    // old ones, so they are set later.
    EXPECT_EQ(snapshots[0].kickThreshold, p.channels[0].kickThreshold);
    EXPECT_EQ(snapshots[0].kickPower, p.channels[0].kickPower);
    EXPECT_EQ(snapshots[0].leftAsKick, p.channels[0].leftAsKick);
    EXPECT_EQ(snapshots[0].minShotDelay, p.channels[0].minShotDelay);
    EXPECT_EQ(snapshots[0].nativeDurationCoef, before.nativeDurationCoef);
    EXPECT_EQ(snapshots[0].rumbleThreshold, before.rumbleThreshold);
}

TEST_F(PresetsTest, StartupAppliesTheLastPresetNamedLastElseTheFirstEntry) {
    const Preset defaults = samplePreset("default", 0), m16 = samplePreset("M16", 1);
    const Preset oldLast = samplePreset("last", 2), newLast = samplePreset("last", 3);

    // The file holds two lines named "last", and the later one, newLast, is applied.
    writeFile(formatPresetLine(defaults) + "\r\n" + formatPresetLine(oldLast) + "\r\n" + formatPresetLine(m16) +
              "\r\n" + formatPresetLine(newLast));
    // A targeted slot is chosen first so the test can show that startup resets it to the
    // all-channel slot.
    selectTargetedChannel(4);
    StartupPresetChoice choice = applyStartupPreset(loadPresets());
    EXPECT_EQ(choice.editText, "last");
    // Applying "last" selects no list entry and only fills the edit text.
    EXPECT_EQ(choice.selectedEntry, -1);
    expectChannelsHold(newLast, true);
    EXPECT_EQ(&outputChannel(-1), &outputChannel(kAllChannelSlot));

    // With no "last" line, the first entry, M16, is applied and selected.
    writeFile(formatPresetLine(m16) + "\r\n" + formatPresetLine(defaults));
    selectTargetedChannel(4);
    choice = applyStartupPreset(loadPresets());
    EXPECT_EQ(choice.selectedEntry, 0);
    EXPECT_EQ(choice.editText, "M16");
    expectChannelsHold(m16, true);
    EXPECT_EQ(&outputChannel(-1), &outputChannel(kAllChannelSlot));
}

TEST_F(PresetsTest, StartupWithoutPresetsAppliesNothing) {
    // The state is captured first so it can be compared after a startup that finds nothing.
    const Preset before = capturePreset("x");
    selectTargetedChannel(4);
    writeFile("");
    StartupPresetChoice choice = applyStartupPreset(loadPresets());
    // An empty file gives no preset index and no selection, and the channels stay as they were.
    // The targeted slot is still reset to all channels.
    EXPECT_EQ(choice.presetIndex, -1);
    EXPECT_EQ(choice.selectedEntry, -1);
    EXPECT_EQ(capturePreset("x"), before);
    EXPECT_EQ(&outputChannel(-1), &outputChannel(kAllChannelSlot));
}

TEST_F(PresetsTest, StoreLastPresetKeepsExactlyOneLastLineAtTheEnd) {
    // With no file, storing creates one holding just the captured "last" line.
    storeLastPreset();  // no file yet
    EXPECT_EQ(fileText(), formatPresetLine(capturePreset("last")));

    const Preset defaults = samplePreset("default", 0), m16 = samplePreset("M16", 1);
    // Two old "last" lines, at the start and in the middle, must both go.
    writeFile(formatPresetLine(samplePreset("last", 5)) + "\r\n" + formatPresetLine(defaults) + "\r\n" +
              formatPresetLine(samplePreset("last", 6)) + "\r\n" + formatPresetLine(m16));
    applyPreset(samplePreset("x", 7));
    storeLastPreset();
    outputChannel(2).setKickPower(12);
    knucklesFixParameters().setFreezeDuration(99);
    // The second store replaces the first store's line, so the file ends with one "last" line
    // holding the changed kick power and freeze duration.
    storeLastPreset();

    const Preset state = capturePreset("last");
    EXPECT_EQ(fileText(),
              formatPresetLine(defaults) + "\r\n" + formatPresetLine(m16) + "\r\n" + formatPresetLine(state));
    EXPECT_EQ(state.channels[2].kickPower, 12);
    EXPECT_EQ(state.freezeDuration, 99);
    EXPECT_FALSE(tempFileLeft());
}

// Whatever stops a rewrite, the old file stays byte for byte and no
// temporary file is left behind.
TEST_F(PresetsTest, FailedRewriteLeavesTheOldFileIntact) {
    // The same starting file is written again before each obstacle.
    const std::string original =
        formatPresetLine(samplePreset("default", 0)) + "\r\n" + formatPresetLine(samplePreset("last", 1));
    struct Obstacle {
        const char* what;
        std::function<HANDLE()> place;  // returns a handle to close afterwards, or null
    };
    const std::wstring temp = folder + presetTempFileName();
    const std::wstring path = presetPath();
    // The setup lambdas return null on success and INVALID_HANDLE_VALUE on failure, so the ASSERT
    // below catches an obstacle that could not be placed. A directory at the temporary path stops
    // the temporary file from being created.
    const Obstacle obstacles[] = {
        {"temp file cannot be created",
         [&] { return CreateDirectoryW(temp.c_str(), nullptr) ? HANDLE{} : INVALID_HANDLE_VALUE; }},
        {"file is read-only",
         [&] { return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY) ? HANDLE{} : INVALID_HANDLE_VALUE; }},
        {"file is open without delete sharing",
         [&] {
             // Sharing read but not delete lets the program read the file but not replace it.
             return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
         }},
        {"file is locked against reading",
         [&] {
             // Share mode 0 stops the program from even reading the file.
             return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         }},
    };
    for (const Obstacle& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.what);
        writeFile(original);
        // The handle stays open across all four writes below and is closed by reset().
        kit::UniqueHandle held(obstacle.place());
        ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);

        EXPECT_FALSE(appendPresetLine(samplePreset("M16", 2)));
        EXPECT_FALSE(replacePresetLine("default", samplePreset("default", 3)));
        EXPECT_FALSE(replacePresetLine("last", std::nullopt));
        // storeLastPreset returns nothing, so only the unchanged file shows that it failed.
        storeLastPreset();

        held.reset();
        EXPECT_EQ(fileText(), original);
        DWORD tempAttributes = GetFileAttributesW(temp.c_str());
        // The temporary path must be absent or be the obstacle's own directory.
        EXPECT_TRUE(tempAttributes == INVALID_FILE_ATTRIBUTES || (tempAttributes & FILE_ATTRIBUTE_DIRECTORY));
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Attributes and the directory are undone after each obstacle. RemoveDirectoryW has no
        // effect when no directory was made.
        RemoveDirectoryW(temp.c_str());
    }
    EXPECT_TRUE(appendPresetLine(samplePreset("M16", 2)));  // with the obstacles gone, writes work again
    EXPECT_EQ(fileText(), original + "\r\n" + formatPresetLine(samplePreset("M16", 2)));
}

// A file the program cannot read whole is not taken for an empty one: the
// rewrite would replace everything in it by a single line.
TEST_F(PresetsTest, FileTooLargeToReadIsNeverOverwritten) {
    // Over 17 MiB of spaces after a valid line. Such a file loads as empty, the append is refused,
    // and storing leaves its size unchanged.
    const std::string huge = formatPresetLine(samplePreset("default")) + std::string(17 << 20, ' ');
    writeFile(huge);
    EXPECT_TRUE(loadPresets().empty());
    EXPECT_FALSE(appendPresetLine(samplePreset("M16")));
    storeLastPreset();
    EXPECT_EQ(fileText().size(), huge.size());
}

// A hand-edited file may hold anything: what reaches the channels and the
// VR driver stays within the controls' ranges, and one log line per preset
// says what was clamped.
TEST_F(PresetsTest, OutOfRangeValuesAreClampedWhenAppliedWithOneLogLine) {
    struct Case {
        float accelero;
        int16_t driverLimit;
    };
    // Raw values of 0 and -100 both give a driver limit of 409, and 99999 gives 30720, so the
    // value is held at both ends.
    const Case cases[] = {{0.0f, 409}, {-100.0f, 409}, {99999.0f, 30720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accelero);
        Preset p = samplePreset("hand", 1);
        p.acceleroMaxRaw = c.accelero;
        p.freezeDuration = 1000;
        // kickPower 180 is held to 100, which gives 255 on the 255 scale. freezeDuration 1000
        // becomes 150, and slot 6's minRumbleDuration 0 becomes 1.
        p.channels[1].kickPower = 180;
        p.channels[6].minRumbleDuration = 0;
        applyPreset(p);
        EXPECT_EQ(steamDriverInterface().currentRecord().accelLimit, c.driverLimit);
        EXPECT_EQ(knucklesFixParameters().freezeDuration(), 150);
        EXPECT_EQ(outputChannel(1).kickPower, 100);
        EXPECT_EQ(outputChannel(1).kickPower255, 255);
        EXPECT_EQ(outputChannel(6).minRumbleDuration, 1);
    }
    const std::string log = companionLog();
    // The log names slot 1 "Rifle Bolt" and slot 6 "All", and shows the first case's accelerometer
    // value clamped to 409.6.
    EXPECT_THAT(log, ::testing::HasSubstr("Presets : \"hand\" has values out of range, clamped: Rifle Bolt kick power "
                                          "180 -> 100, All minimum rumble duration 0 -> 1, freeze duration 1000 -> "
                                          "150, accelerometer limit 0 -> 409.6\n"));
    size_t lines = 0;
    // Counts occurrences of "Presets : ": one per clamped apply, three in all.
    for (size_t at = log.find("Presets : "); at != std::string::npos; at = log.find("Presets : ", at + 1)) ++lines;
    EXPECT_EQ(lines, 3u);

    // A preset within range adds nothing to the log.
    applyPreset(samplePreset("fine", 2));  // within range: nothing to say
    EXPECT_EQ(companionLog(), log);
}
