// What the simulator pretends to have: the devices it finds, the battery
// level it reports, how fast it finds devices, and where it logs calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talonix_sim {

constexpr int kEntryCount = 7;  // six channels (codes 2..7) and the pool
constexpr int kPoolEntry = 6;

struct SimDevice {
    int entry;  // 0..5 for channel codes 2..7, kPoolEntry for the pool
    uint8_t battery;
    bool connected;
    std::wstring name;
};

struct SimConfig {
    int battery = 87;
    uint32_t researchIntervalMs = 300;
    std::wstring logPath;            // empty: not set by the file
    std::wstring steerPath;          // empty: no steering file
    std::vector<SimDevice> devices;  // in the order they are found
    std::wstring source;             // the file read, empty for the built-in set
    std::vector<std::string> notes;  // UTF-8, for the call log
};

SimConfig defaultConfig();

// One line of a steering file: what happens to the devices while the
// program runs.
struct SteerCommand {
    enum class Kind { Appear, Vanish, Battery, Connected } kind = Kind::Appear;
    SimDevice device{};  // Appear: the whole device; otherwise its name only
    int value = 0;       // Battery: 0..255; Connected: 0 or 1
};
// Parses "device HOME BATTERY CONNECTED NAME...", "vanish NAME...",
// "battery LEVEL NAME..." or "connected 0|1 NAME..." (UTF-8). Returns an
// empty string on success, else why the line is ignored.
std::string parseSteerCommand(std::string_view line, SteerCommand& out);

// Parses the text of a config file (UTF-8, optional BOM). Starts from the
// defaults; device lines, if any, replace the default devices. Relative log
// paths are resolved against baseFolder (with its trailing backslash).
SimConfig parseConfig(std::string_view text, const std::wstring& baseFolder);

// TALONIX_SIM_CONFIG, else Talonix_API_x32.ini next to this DLL, else the
// built-in defaults. Never fails: problems become notes.
SimConfig loadConfig();

std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);
std::wstring environmentVariable(const wchar_t* name);  // empty when unset

}  // namespace talonix_sim
