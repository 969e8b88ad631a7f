#include "ProgramSettings.h"

#include <optional>

namespace {

constexpr std::string_view kMinimiseToTray = "minimise_to_tray";

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<bool> parseSwitch(std::string_view value) {
    if (value == "1" || value == "on" || value == "true" || value == "yes") return true;
    if (value == "0" || value == "off" || value == "false" || value == "no") return false;
    return std::nullopt;
}

}  // namespace

ProgramSettingsText parseProgramSettings(std::string_view text) {
    ProgramSettingsText parsed;
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        const std::string_view line = trimmed(raw);
        if (line.empty()) continue;
        const std::string kept(raw.substr(0, raw.size() - (raw.ends_with('\r') ? 1 : 0)));
        if (line.front() == '#') {
            parsed.keptLines.push_back(kept);
            continue;
        }
        const size_t equals = line.find('=');
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : trimmed(line.substr(equals + 1));
        if (key == kMinimiseToTray && equals != std::string_view::npos) {
            if (std::optional<bool> on = parseSwitch(value)) {
                parsed.settings.minimiseToTray = *on;
                continue;
            }
            parsed.problems.push_back("line " + std::to_string(lineNumber) + ": " + std::string(kMinimiseToTray) +
                                      " is \"" + std::string(value) + "\", not 0 or 1: it stays off");
            continue;  // the next write puts the setting's own value there
        } else {
            parsed.problems.push_back("line " + std::to_string(lineNumber) + ": \"" + std::string(line) +
                                      "\" is no setting of this version, kept as it is");
        }
        parsed.keptLines.push_back(kept);
    }
    return parsed;
}

std::string formatProgramSettings(const ProgramSettings& settings, const std::vector<std::string>& keptLines) {
    std::string text = std::string(kMinimiseToTray) + " = " + (settings.minimiseToTray ? "1" : "0") + "\r\n";
    for (const std::string& line : keptLines) text += line + "\r\n";
    return text;
}
