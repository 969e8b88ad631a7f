// The program's own settings (not presets: they belong to this PC, not to a
// game), kept in "Settings.txt" next to the program: one "key = value" per
// line, "#" starts a comment. Free of Win32; ProgramSettingsFile reads and
// writes the file.
//
// A hand-edited file loses nothing it did not get wrong: a line this
// version does not know is kept as it is when the file is written again;
// every line that does not parse is reported once, in the log.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr wchar_t kProgramSettingsFileName[] = L"Settings.txt";

// One "Maximum power" per named channel, in slot order ("Rifle Butt" ..
// "Vest"); 255 leaves the channel's outputs as they are.
constexpr size_t kPowerCapChannels = 6;
using PowerCaps = std::array<int32_t, kPowerCapChannels>;
constexpr PowerCaps kNoPowerCaps{255, 255, 255, 255, 255, 255};

struct ProgramSettings {
    bool minimiseToTray = false;  // minimising hides the taskbar button; the tray icon stays
    PowerCaps maximumPower = kNoPowerCaps;
};

// The key of a channel's cap in the file ("maximum_power_rifle_butt").
std::string maximumPowerKey(size_t slot);

struct ProgramSettingsText {
    ProgramSettings settings;
    // Lines kept as they are: comments and unknown keys (a newer version's,
    // or a typo). A known key with a value that does not parse keeps its
    // default, and the next write puts that value in its place.
    std::vector<std::string> keptLines;
    // One sentence per line that did not parse, for the log.
    std::vector<std::string> problems;
};

ProgramSettingsText parseProgramSettings(std::string_view text);

// The file's text: the known settings, then the kept lines (CR LF line ends).
std::string formatProgramSettings(const ProgramSettings& settings, const std::vector<std::string>& keptLines);
