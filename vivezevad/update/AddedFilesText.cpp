/*
 * Builds the uninstaller's list of update-added files: addedFiles takes the journal's add steps in
 * order, and mergeAddedFiles splits the old text into lines, appends the new paths, keeps each
 * listable path once in first-seen order and writes every line with CRLF.
 */
#include "AddedFilesText.h"

#include <algorithm>

namespace update {

namespace {

bool isListable(std::string_view path) {
    return isInstallRelativePath(path) && path.find_first_of("*?") == std::string_view::npos;
}

void addOnce(std::vector<std::string>& paths, std::string_view path) {
    // The filter runs before the duplicate test, so a dropped line never blocks a later one; the
    // linear search keeps first-seen order.
    if (isListable(path) && std::find(paths.begin(), paths.end(), path) == paths.end()) paths.emplace_back(path);
}

}  // namespace

std::vector<std::string> addedFiles(const Journal& journal) {
    std::vector<std::string> paths;
    for (const JournalEntry& entry : journal.entries)
        if (entry.step == JournalStep::add) paths.push_back(entry.path);
    return paths;
}

std::string mergeAddedFiles(std::string_view listed, const std::vector<std::string>& added) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < listed.size()) {
        size_t end = listed.find('\n', start);
        if (end == std::string_view::npos) end = listed.size();
        std::string_view line = listed.substr(start, end - start);
        // Accepts LF or CRLF line ends, so "a\r\nb" yields "a" then "b".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        addOnce(paths, line);
        start = end + 1;
    }
    for (const std::string& path : added) addOnce(paths, path);
    std::string text;
    for (const std::string& path : paths) text += path + "\r\n";
    return text;
}

}  // namespace update
