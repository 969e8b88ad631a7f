/*
 * Builds the archive bytes and folder contents the update tests work on: stored RAR5 archives
 * through the Rar5Writer, a variant with one corrupted data byte, an empty zip, unique temporary
 * folders, whole-file reads and writes, and a sorted snapshot of a folder tree. The snapshot sums
 * up each file by its size and a CRC-32 from the same rar5::crc32 the writer uses, so two trees
 * compare by value without holding their bytes.
 */
#include "UpdateFixtures.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "Rar5Writer.h"

namespace fs = std::filesystem;

namespace {
// Shared by every call in this process; together with the process id it keeps folder names
// distinct across tests and across test runs at the same time.
std::atomic<int> folderCounter{0};
}

std::string rar5Archive(const std::vector<ArchiveEntry>& entries) {
    std::ostringstream out;
    rar5::Rar5Writer writer(out);
    for (const ArchiveEntry& entry : entries) {
        if (entry.directory)
            writer.addDirectory(entry.name, entry.mtime);
        else
            writer.addFile(entry.name, entry.data, entry.mtime);
    }
    // The bytes are taken only after finish, so whatever it writes is included.
    writer.finish();
    return out.str();
}

std::string rar5ArchiveWithBadData(const std::vector<ArchiveEntry>& entries, const std::string& entry) {
    std::string archive = rar5Archive(entries);
    for (const ArchiveEntry& e : entries) {
        // Entries with another name, and entries with no data, are left alone: an empty body has
        // no byte to change.
        if (e.name != entry || e.data.empty()) continue;
        // The data follows right behind the name in a stored entry.
        const size_t at = archive.find(e.name + e.data);
        // Flips the lowest bit of the first data byte; if the name and data are not found side by
        // side, the archive stays unchanged.
        if (at != std::string::npos) archive[at + e.name.size()] ^= 0x01;
    }
    return archive;
}

std::string emptyZip() {
    // The four-byte end-of-central-directory signature followed by 18 zero bytes makes 22 bytes,
    // the whole record of a zip with no entries and no comment.
    std::string zip = "PK\x05\x06";
    zip.append(18, '\0');
    return zip;
}

std::wstring newTempFolder(const std::wstring& tag) {
    wchar_t temp[MAX_PATH + 1] = {};
    // GetTempPathW ends its result with a backslash, so the name is appended directly, giving e.g.
    // ...\talonix-install-1234-0.
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring folder = std::wstring(temp) + L"talonix-" + tag + L"-" + std::to_wstring(GetCurrentProcessId()) +
                                L"-" + std::to_wstring(folderCounter++);
    std::error_code ignored;
    // Clears anything left under that name by an earlier process with the same id.
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder;
}

std::string readFileBytes(const std::wstring& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFileBytesAt(const std::wstring& path, const std::string& bytes) {
    // Creates every missing parent folder first; any existing content is truncated.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(fs::path(path), std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool pathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file's size and CRC-32, read in pieces: programs are large for a
// 32-bit test, and a failed comparison prints these, not the bytes.
std::string contentSummary(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> piece(1 << 16);
    uint64_t size = 0;
    uint32_t crc = 0;
    // Reads in 64 KiB pieces, and the gcount test keeps the last, shorter piece: a 200000-byte
    // file is read as three full pieces (196608 bytes) and one of 3392, with the CRC carried
    // across them.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        crc = rar5::crc32(std::string_view(piece.data(), static_cast<size_t>(in.gcount())), crc);
        size += static_cast<uint64_t>(in.gcount());
    }
    char summary[64];
    snprintf(summary, sizeof summary, "%llu bytes, CRC %08X", static_cast<unsigned long long>(size), crc);
    return summary;
}

std::vector<std::pair<std::wstring, std::string>> folderSnapshot(const std::wstring& folder) {
    std::vector<std::pair<std::wstring, std::string>> files;
    std::error_code error;
    // An error ends the walk quietly and returns what was gathered so far.
    for (fs::recursive_directory_iterator item(folder, error), end; !error && item != end; item.increment(error)) {
        // Strips the folder and the separator after it; a folder given with a trailing backslash
        // has no extra separator to skip.
        const std::wstring relative = item->path().wstring().substr(folder.size() + (folder.back() == L'\\' ? 0 : 1));
        if (item->is_directory(error))
            files.push_back({relative + L"\\", "folder"});
        else
            files.push_back({relative, contentSummary(item->path())});
    }
    // Sorting makes the result independent of enumeration order, so two snapshots compare with ==.
    std::sort(files.begin(), files.end());
    return files;
}
