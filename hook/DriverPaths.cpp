/*
 * Turns the hook library's install path and the runtime's JSON documents into driver names,
 * folders and an on/off verdict. The path helpers work on plain wide strings. The JSON readers
 * parse with exceptions turned off, so empty or malformed text gives an empty result or false
 * instead of throwing. turnedOff combines the runtime's section with the driver's defaults through
 * driverSection and says.
 */
#include "DriverPaths.h"

#include <nlohmann/json.hpp>

namespace drivers {

std::wstring ownDriverName(const std::wstring& fileNameWithoutExtension) {
    // The prefix itself is not checked, only the length: "driver_foo" gives "foo", and a name of 7
    // characters or fewer gives empty.
    if (fileNameWithoutExtension.size() <= kDriverFilePrefixLength) return {};
    return fileNameWithoutExtension.substr(kDriverFilePrefixLength);
}

std::wstring driversFolder(const std::wstring& directory, const std::wstring& name) {
    if (name.empty() || name.size() > directory.size()) return directory;
    // From the end, so that a name that also occurs higher up the tree
    // (…\foo\drivers\foo\bin\win64\) finds the driver's own folder.
    for (size_t end = directory.size(); end >= name.size(); --end) {
        // Example: directory "\drivers\foo\bin\win64\" and name "foo" match at start 9, which
        // gives "\drivers\". A non-empty name stops the loop at end == name.size(), so end never
        // wraps.
        const size_t start = end - name.size();
        if (directory.compare(start, name.size(), name) == 0) return directory.substr(0, start);
    }
    return directory;
}

std::wstring driverNameFromLibraryEntry(const std::wstring& entry) {
    if (entry.empty() || entry[0] == L'.') return {};
    if (entry.compare(0, kDriverFilePrefixLength, kDriverFilePrefix) != 0) return {};
    const std::wstring rest = entry.substr(kDriverFilePrefixLength);
    // With no '.' the whole rest is kept: "driver_foo" gives "foo", and "driver_.dll" gives empty.
    return rest.substr(0, rest.find(L'.'));
}

std::vector<std::string> externalDriverFolders(std::istream& document) {
    const nlohmann::json root = nlohmann::json::parse(document, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return {};
    const auto entry = root.find("external_drivers");
    if (entry == root.end() || !entry->is_array()) return {};
    std::vector<std::string> folders;
    for (const auto& folder : *entry) {
        // A single non-string element discards the whole list, not just that entry.
        if (!folder.is_string()) return {};
        folders.push_back(folder.get<std::string>());
    }
    return folders;
}

namespace {

nlohmann::json parsed(std::string_view text) {
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// The driver's section of a settings document, or null.
const nlohmann::json* driverSection(const nlohmann::json& document, const std::wstring& name) {
    if (!document.is_object()) return nullptr;
    std::string key = "driver_";
    for (wchar_t c : name) {
        if (c > 0x7F) return nullptr;  // driver names are ASCII; no section matches another
        key += char(c);
    }
    const auto section = document.find(key);
    return section != document.end() && section->is_object() ? &*section : nullptr;
}

bool says(const nlohmann::json* section, const char* key, bool value) {
    // A missing section, missing key or non-boolean value never decides anything, so the caller
    // falls through to its next check.
    if (section == nullptr) return false;
    const auto entry = section->find(key);
    return entry != section->end() && entry->is_boolean() && entry->get<bool>() == value;
}

}  // namespace

std::string firstConfigFolder(std::string_view pathRegistryText) {
    const nlohmann::json root = parsed(pathRegistryText);
    if (!root.is_object()) return {};
    const auto config = root.find("config");
    // Only the first element counts: if it is not a string, the result is empty even when later
    // ones are.
    if (config == root.end() || !config->is_array() || config->empty() || !config->front().is_string()) return {};
    return config->front().get<std::string>();
}

bool turnedOff(const std::wstring& name, std::string_view runtimeSettingsText, std::string_view driverDefaultsText) {
    const nlohmann::json runtime = parsed(runtimeSettingsText);
    const nlohmann::json* section = driverSection(runtime, name);
    if (says(section, "enable", false) || says(section, "blocked_by_safe_mode", true)) return true;
    // The runtime's own "enable" wins over the driver's default.
    if (says(section, "enable", true)) return false;
    // Reached when the runtime has no boolean "enable" and no safe-mode block, so only then does
    // the driver's own "enable": false turn it off.
    return says(driverSection(parsed(driverDefaultsText), name), "enable", false);
}

}  // namespace drivers
