#include "DriverPaths.h"

#include <nlohmann/json.hpp>

namespace drivers {

std::wstring ownDriverName(const std::wstring& fileNameWithoutExtension) {
    if (fileNameWithoutExtension.size() <= kDriverFilePrefixLength) return {};
    return fileNameWithoutExtension.substr(kDriverFilePrefixLength);
}

std::wstring driversFolder(const std::wstring& directory, const std::wstring& name) {
    if (name.empty() || name.size() > directory.size()) return directory;
    // From the end, so that a name that also occurs higher up the tree
    // (…\foo\drivers\foo\bin\win64\) finds the driver's own folder.
    for (size_t end = directory.size(); end >= name.size(); --end) {
        const size_t start = end - name.size();
        if (directory.compare(start, name.size(), name) == 0) return directory.substr(0, start);
    }
    return directory;
}

std::wstring driverNameFromLibraryEntry(const std::wstring& entry) {
    if (entry.empty() || entry[0] == L'.') return {};
    if (entry.compare(0, kDriverFilePrefixLength, kDriverFilePrefix) != 0) return {};
    const std::wstring rest = entry.substr(kDriverFilePrefixLength);
    return rest.substr(0, rest.find(L'.'));
}

std::vector<std::string> externalDriverFolders(std::istream& document) {
    const nlohmann::json root = nlohmann::json::parse(document, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return {};
    const auto entry = root.find("external_drivers");
    if (entry == root.end() || !entry->is_array()) return {};
    std::vector<std::string> folders;
    for (const auto& folder : *entry) {
        if (!folder.is_string()) return {};
        folders.push_back(folder.get<std::string>());
    }
    return folders;
}

}  // namespace drivers
