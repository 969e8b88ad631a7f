// "UpdateAdded.txt" in the install folder: the files that online updates
// added to the installation, which the uninstaller removes along with the
// files the installer put there. One path a line, relative to the install
// folder, "\" between the parts; the file itself is UTF-16LE with CRLF line
// ends, the text the uninstaller reads line by line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "UpdateJournalText.h"

namespace update {

// The files a journal adds to the installation, in its order.
std::vector<std::string> addedFiles(const Journal& journal);

// The list's text (UTF-8 here) with `added` merged in: each path once, in
// the order it was first added, every line ending in CRLF. A line that is
// not a path inside the install folder (empty, absolute, with a drive, "."
// or "..", or a wildcard) is dropped: the uninstaller deletes what is listed.
std::string mergeAddedFiles(std::string_view listed, const std::vector<std::string>& added);

}  // namespace update
