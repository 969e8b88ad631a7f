// Writes RAR5 archives whose entries are stored (not compressed): what the
// update archives and their test fixtures need. Free of Win32, so that it
// builds and is tested natively as well.
//
// Layout: the signature, a main archive header, one file header per entry
// (its data, stored, right behind it) and the end-of-archive header. Every
// header carries the CRC-32 of its bytes; every file the CRC-32 of its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace rar5 {

inline constexpr std::string_view kSignature{"Rar!\x1A\x07\x01\x00", 8};

// The CRC-32 of zlib and of the format (reflected polynomial 0xEDB88320);
// `crc` continues an earlier sum.
uint32_t crc32(std::string_view bytes, uint32_t crc = 0);

// The format's variable-length integer: 7 bits a byte, lowest first, the
// top bit set on every byte but the last.
void appendVint(std::string& out, uint64_t value);

class Rar5Writer {
public:
    // Writes the signature and the main archive header at once.
    explicit Rar5Writer(std::ostream& out);

    // `name` is the entry's path inside the archive, UTF-8 with "/" between
    // its parts; it is written as given (fixtures need hostile names too).
    // `mtime` is in Unix seconds; without it the entry has no time.
    void addFile(std::string_view name, std::string_view data, std::optional<uint32_t> mtime = std::nullopt);
    void addDirectory(std::string_view name, std::optional<uint32_t> mtime = std::nullopt);
    // The end-of-archive header; nothing may be added afterwards.
    void finish();

    uint64_t bytesWritten() const { return written_; }

private:
    void addEntry(std::string_view name, bool directory, std::string_view data, std::optional<uint32_t> mtime);
    void writeBlock(const std::string& headerBody, std::string_view data = {});

    std::ostream& out_;
    uint64_t written_ = 0;
    bool finished_ = false;
};

}  // namespace rar5
