// Writes a new archive of one format (zip) with the 7-Zip library, from
// items held in memory: each item's bytes are read before the archive is
// written, so a file that changes meanwhile cannot make the archive lie
// about its size.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bit7zlibrary.hpp"
#include "bitformat.hpp"

namespace bit7z {

class BitArchiveWriter {
public:
    BitArchiveWriter(const Bit7zLibrary& library, const BitInFormat& format) : library_(library), format_(format) {}

    // Adds an item named `name` ("\" or "/" between folders) holding `bytes`,
    // last written at `modified`.
    void addFile(std::vector<uint8_t> bytes, const std::wstring& name, const FILETIME& modified);
    size_t itemsCount() const { return items_.size(); }

    // Told the bytes written so far and in all, from the library's threads.
    using ProgressCallback = std::function<void(uint64_t done, uint64_t total)>;
    void setProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }

    // Writes the archive to `outFile`, replacing a file of that name.
    // Throws BitException when the library refuses or the file cannot be
    // written; what was written of the file is then left to the caller.
    void compressTo(const std::wstring& outFile) const;

    struct Item {
        std::wstring name;
        std::vector<uint8_t> bytes;
        FILETIME modified;
    };

private:
    const Bit7zLibrary& library_;
    BitInFormat format_;
    std::vector<Item> items_;
    ProgressCallback progress_;
};

}  // namespace bit7z
