// Archives and folders for the update's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ArchiveEntry {
    std::string name;  // "/" between the parts, written as given
    std::string data;
    bool directory = false;
    std::optional<uint32_t> mtime = 1700000000u;
};

// A stored RAR5 archive of the entries, by our writer.
std::string rar5Archive(const std::vector<ArchiveEntry>& entries);
// The same archive with one byte of `entry`'s data changed: its CRC fails.
std::string rar5ArchiveWithBadData(const std::vector<ArchiveEntry>& entries, const std::string& entry);
// An empty zip file: a valid archive, of another format.
std::string emptyZip();

// A new empty folder under the temporary folder, named after `tag`; no
// trailing separator.
std::wstring newTempFolder(const std::wstring& tag);
std::string readFileBytes(const std::wstring& path);
void writeFileBytesAt(const std::wstring& path, const std::string& bytes);  // makes its folders
bool pathExists(const std::wstring& path);
// Every file and folder under `folder`: its relative path ("\" between the
// parts; a folder's ends with one) and its size and CRC-32 ("folder" for a folder).
std::vector<std::pair<std::wstring, std::string>> folderSnapshot(const std::wstring& folder);
