/*
 * Reads the simulator's settings from a UTF-8 text file and parses steering lines. loadConfig
 * picks the path (an environment variable, else an ini beside this DLL) and readWholeFile loads
 * it. parseConfig then walks the text line by line, splitting words with trim and nextWord and
 * checking numbers with parseNumber. Device lines, shared by the config and steering formats, go
 * through parseDevice, which maps channel codes 2..7 to entries 0..5. A rejected line or an
 * unreadable file becomes a note rather than an error, so a caller always gets a usable config.
 */
#include "SimConfig.h"

#include <charconv>

#include "shared/Win32Kit.h"

namespace talonix_sim {
namespace {

// 1 << 20 bytes, checked before the buffer is sized, so a larger file is never allocated.
constexpr size_t kMaxConfigBytes = 1 << 20;
// Counted in UTF-16 units after conversion, not in UTF-8 bytes, so a character outside the basic
// plane counts twice.
constexpr size_t kMaxNameUnits = 255;
// One hour in milliseconds: 3600 * 1000 = 3600000.
constexpr uint32_t kMaxIntervalMs = 3600 * 1000;

// '\r' counts as blank so CRLF lines lose their carriage return in trim; '\n' is not needed here
// because lines are split on it first.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first blank-separated word of `rest`.
std::string_view nextWord(std::string_view& rest) {
    // Trimming first means runs of blanks never yield empty words. For example "  3 80 1 My Gun"
    // returns "3" and leaves rest as "80 1 My Gun".
    rest = trim(rest);
    size_t end = 0;
    while (end < rest.size() && !isBlank(rest[end])) ++end;
    std::string_view word = rest.substr(0, end);
    rest = trim(rest.substr(end));
    return word;
}

template <typename T>
bool parseNumber(std::string_view text, T& out) {
    // from_chars must consume the whole text, so "" and "12x" fail, and so does a value that does
    // not fit T. For an unsigned T, a leading minus is rejected.
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// Only a leading slash or backslash, or a drive colon as in "C:...", counts as absolute; "C:name"
// is therefore treated as absolute too.
bool isAbsolutePath(const std::wstring& path) {
    if (path.size() >= 1 && (path[0] == L'\\' || path[0] == L'/')) return true;
    return path.size() >= 2 && path[1] == L':';
}

SimDevice device(int entry, uint8_t battery, bool connected, const wchar_t* name) {
    return SimDevice{entry, battery, connected, name};
}

// Returns an empty string on success, else why the line was ignored.
std::string parseDevice(std::string_view rest, SimDevice& out) {
    // The name is whatever follows the third word, so it may contain spaces. For example "pool 55
    // 0 Talonix Recoil 04" gives the pool entry, battery 55, disconnected.
    std::string_view home = nextWord(rest);
    std::string_view battery = nextWord(rest);
    std::string_view connected = nextWord(rest);
    std::string_view name = rest;
    if (home == "pool") {
        out.entry = kPoolEntry;
    } else {
        int code = 0;
        if (!parseNumber(home, code) || code < 2 || code > 7) return "HOME must be 2..7 or pool";
        // Channel code 3 becomes entry 1.
        out.entry = code - 2;
    }
    unsigned level = 0;
    // Parsed into unsigned rather than uint8_t, so a value such as 300 reaches the range check and
    // gets the specific message.
    if (!parseNumber(battery, level) || level > 255) return "BATTERY must be 0..255";
    out.battery = static_cast<uint8_t>(level);
    if (connected != "0" && connected != "1") return "CONNECTED must be 0 or 1";
    out.connected = connected == "1";
    if (name.empty()) return "NAME is missing";
    out.name = utf8ToWide(name);
    // The length limit is applied after conversion, so it counts UTF-16 units.
    if (out.name.size() > kMaxNameUnits) return "NAME is longer than 255 characters";
    return {};
}

// Reads the whole file; returns null on success, else what went wrong.
const char* readWholeFile(const std::wstring& path, std::string& text) {
    // The broad share flags let the file be read while another program still has it open for
    // writing or deletion.
    kit::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return "cannot be opened";
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return "cannot be read";
    if (size.QuadPart > static_cast<LONGLONG>(kMaxConfigBytes)) return "is larger than 1 MB";
    text.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file skips ReadFile and is valid, parsing as no settings at all. A short read
    // counts as a failure.
    if (!text.empty() &&
        (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr) || got != text.size()))
        return "cannot be read";
    return nullptr;
}

std::wstring folderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(L"\\/");
    // The trailing separator is kept so a file name can be appended directly. A path with no
    // separator yields an empty folder, so the name stays relative to the current directory.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring ownModulePath() {
    HMODULE self = nullptr;
    // Passing this function's own address finds the module containing it, which is this DLL. With
    // the unchanged refcount flag, there is nothing to free afterwards.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ownModulePath), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // When the buffer is too small, the name is truncated and n equals the buffer size. Only n
        // < size proves the name is complete.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        // The buffer doubles from MAX_PATH; once it reaches 32768 units the lookup gives up.
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
    if (text.empty()) return {};
    // The first call only measures the result. A non-positive count yields an empty string instead
    // of a negative size.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string wideToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring environmentVariable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        // On success n excludes the NUL, so it is smaller than the buffer; otherwise n is the size
        // required.
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // n includes the terminating NUL
    }
}

// Three connected devices on channels 2, 3 and 4 (entries 0..2) and one disconnected device in the
// pool.
SimConfig defaultConfig() {
    SimConfig config;
    config.devices = {
        device(0, 92, true, L"Talonix Recoil 01"),
        device(1, 78, true, L"Talonix Recoil 02"),
        device(2, 64, true, L"Talonix Recoil 03"),
        device(kPoolEntry, 55, false, L"Talonix Recoil 04"),
    };
    return config;
}

SimConfig parseConfig(std::string_view text, const std::wstring& baseFolder) {
    SimConfig config = defaultConfig();
    std::vector<SimDevice> devices;
    // A UTF-8 byte order mark is dropped before the first line is read.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int lineNumber = 0;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A final line without '\n' is still processed, because npos makes substr take the rest.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // The line is counted before blank and comment lines are skipped, so note numbers match
        // the file's own lines.
        ++lineNumber;
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;

        std::string_view rest = line;
        std::string_view key = nextWord(rest);
        std::string problem;
        if (key == "battery") {
            int value = 0;
            // Unlike the interval, the battery value has no range check; any int, including
            // negatives, is taken.
            if (parseNumber(rest, value))
                config.battery = value;
            else
                problem = "battery needs a whole number";
        } else if (key == "research_interval_ms") {
            uint32_t value = 0;
            if (parseNumber(rest, value) && value <= kMaxIntervalMs)
                config.researchIntervalMs = value;
            else
                problem = "research_interval_ms needs a whole number 0..3600000";
        } else if (key == "log") {
            if (rest.empty()) {
                problem = "log needs a path";
            } else {
                config.logPath = utf8ToWide(rest);
                // A relative path is resolved against the config file's folder, e.g. "calls.log"
                // beside "C:\sim\x.ini" becomes "C:\sim\calls.log".
                if (!isAbsolutePath(config.logPath)) config.logPath = baseFolder + config.logPath;
            }
        } else if (key == "steer") {
            if (rest.empty()) {
                problem = "steer needs a path";
            } else {
                config.steerPath = utf8ToWide(rest);
                if (!isAbsolutePath(config.steerPath)) config.steerPath = baseFolder + config.steerPath;
            }
        } else if (key == "device") {
            SimDevice parsed{};
            problem = parseDevice(rest, parsed);
            // Devices are gathered apart from the defaults. Only valid lines are kept.
            if (problem.empty()) devices.push_back(std::move(parsed));
        } else {
            problem = "unknown setting";
        }
        // The note quotes the trimmed line.
        if (!problem.empty())
            config.notes.push_back("config line " + std::to_string(lineNumber) + " ignored (" + problem +
                                   "): " + std::string(line));
    }
    // If every device line was rejected, or there were none, the built-in devices stay.
    if (!devices.empty()) config.devices = std::move(devices);
    return config;
}

std::string parseSteerCommand(std::string_view line, SteerCommand& out) {
    std::string_view rest = trim(line);
    std::string_view key = nextWord(rest);
    // Steering "device" lines reuse the config syntax in full.
    if (key == "device") {
        out.kind = SteerCommand::Kind::Appear;
        return parseDevice(rest, out.device);
    }
    if (key == "vanish") {
        out.kind = SteerCommand::Kind::Vanish;
    } else if (key == "battery" || key == "connected") {
        const bool battery = key == "battery";
        out.kind = battery ? SteerCommand::Kind::Battery : SteerCommand::Kind::Connected;
        std::string_view value = nextWord(rest);
        // The range depends on the kind: "battery 300 X" and "connected 2 X" are both rejected.
        if (!parseNumber(value, out.value) || out.value < 0 || out.value > (battery ? 255 : 1))
            return battery ? "LEVEL must be 0..255" : "the state must be 0 or 1";
    } else {
        return "unknown command";
    }
    // Vanish takes no value, so everything after the keyword is the name.
    if (rest.empty()) return "NAME is missing";
    out.device.name = utf8ToWide(rest);
    if (out.device.name.size() > kMaxNameUnits) return "NAME is longer than 255 characters";
    return {};
}

SimConfig loadConfig() {
    // An explicit path from the environment that cannot be read still produces a note.
    std::wstring path = environmentVariable(L"TALONIX_SIM_CONFIG");
    if (path.empty()) {
        std::wstring module = ownModulePath();
        if (module.empty()) return defaultConfig();
        path = folderOf(module) + L"Talonix_API_x32.ini";
        // The default ini is checked for existence first, so its absence falls back to the
        // defaults silently, without a note.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return defaultConfig();
    }
    std::string text;
    if (const char* problem = readWholeFile(path, text)) {
        SimConfig config = defaultConfig();
        config.notes.push_back("config " + wideToUtf8(path) + " " + problem + "; using the built-in devices");
        return config;
    }
    SimConfig config = parseConfig(text, folderOf(path));
    // The source is set only when a file was actually parsed, so an empty source means the
    // built-in set.
    config.source = path;
    return config;
}

}  // namespace talonix_sim
