// Extracts whole archives of one format with the 7-Zip library, refusing
// what a damaged or hostile archive would otherwise slip past it: an archive
// that is not one (the library's S_FALSE), a damaged one that still opens
// (only its error flags tell), items whose data fail their check (the
// extraction as a whole still "succeeds"), and item paths that would land
// outside the output folder (the library returns them as stored).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bit7zlibrary.hpp"
#include "bitformat.hpp"

namespace bit7z {

struct BitArchiveItem {
    std::wstring path;  // as the library gives it, "\" between the parts
    bool isDirectory = false;
    uint64_t size = 0;
    std::optional<FILETIME> modified;
};

class BitExtractor {
public:
    BitExtractor(const Bit7zLibrary& library, const BitInFormat& format) : library_(library), format_(format) {}

    // Extracts every item of `archivePath` into `outDir` (created if need
    // be). Before anything is written, every item's path is checked; throws
    // BitException on the first problem of the archive or of an item.
    void extract(const std::wstring& archivePath, const std::wstring& outDir) const;
    // The archive's items, after the same checks of the archive itself.
    std::vector<BitArchiveItem> items(const std::wstring& archivePath) const;

private:
    const Bit7zLibrary& library_;
    BitInFormat format_;
};

}  // namespace bit7z
