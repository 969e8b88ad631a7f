/*
 * Writes a RAR5 archive of stored entries onto an output stream, in the order in which its methods
 * are called. The constructor emits the signature and the main header. Each addFile or
 * addDirectory builds one file-header body in addEntry. writeBlock frames every body with its size
 * and CRC-32, then writes the entry's data straight after it. finish appends the end-of-archive
 * header and sets finished_; after that any further addEntry throws. written_ counts every byte
 * handed to the stream.
 */
#include "Rar5Writer.h"

#include <array>
#include <stdexcept>

namespace rar5 {

namespace {

enum HeaderType : uint8_t { kMainHeader = 1, kFileHeader = 2, kEndOfArchive = 5 };
enum HeaderFlags : uint8_t { kHasExtraArea = 0x01, kHasDataArea = 0x02 };
enum FileFlags : uint8_t { kDirectory = 0x01, kHasUnixTime = 0x02, kHasDataCrc = 0x04 };
constexpr uint8_t kWindowsHost = 0;
constexpr uint8_t kStoredCompression = 0;        // version 0, not solid, method 0 (store)
constexpr uint32_t kFileAttributes = 0x20;       // FILE_ATTRIBUTE_ARCHIVE
constexpr uint32_t kDirectoryAttributes = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
// A reader takes at most three bytes for a header's size.
constexpr uint64_t kLargestHeader = (1u << 21) - 1;

// The table is built once, on the first call; a function-local static is initialised only once
// even with several threads.
const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Each entry is the byte value run through eight reflected shift-and-xor rounds.
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Little-endian, lowest byte first: 0x20 becomes the bytes 20 00 00 00.
void appendUint32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// The complement on entry undoes the one on exit, so a sum can be continued: crc32("b",
// crc32("a")) equals crc32("ab").
uint32_t crc32(std::string_view bytes, uint32_t crc) {
    const auto& table = crcTable();
    crc = ~crc;
    for (const char byte : bytes) crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Values below 0x80 take one byte, and 0 is a single zero byte. For 300 (0x12C) the first byte is
// 0x2C|0x80 = 0xAC, then 300>>7 = 2 gives 0x02.
void appendVint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

Rar5Writer::Rar5Writer(std::ostream& out) : out_(out) {
    out_.write(kSignature.data(), static_cast<std::streamsize>(kSignature.size()));
    // The signature bytes are counted here because they bypass writeBlock.
    written_ += kSignature.size();
    std::string main;
    appendVint(main, kMainHeader);
    appendVint(main, 0);  // header flags
    appendVint(main, 0);  // archive flags: one volume, not solid, no recovery record, not locked
    // writeBlock throws when the stream has failed, so constructing a writer can throw.
    writeBlock(main);
}

void Rar5Writer::addFile(std::string_view name, std::string_view data, std::optional<uint32_t> mtime) {
    addEntry(name, false, data, mtime);
}

void Rar5Writer::addDirectory(std::string_view name, std::optional<uint32_t> mtime) { addEntry(name, true, {}, mtime); }

// Field order: type, header flags, data size (files only), file flags, unpacked size, attributes,
// time if given, data CRC (files only), compression, host, name length, name. A directory gets no
// data-area flag, so no data-size field, and its unpacked size is 0 because data is empty.
void Rar5Writer::addEntry(std::string_view name, bool directory, std::string_view data, std::optional<uint32_t> mtime) {
    if (finished_) throw std::logic_error("RAR5 archive already finished");
    std::string header;
    appendVint(header, kFileHeader);
    appendVint(header, directory ? 0 : kHasDataArea);
    if (!directory) appendVint(header, data.size());  // stored: packed size = unpacked size
    uint64_t fileFlags = directory ? kDirectory : kHasDataCrc;
    if (mtime) fileFlags |= kHasUnixTime;
    appendVint(header, fileFlags);
    appendVint(header, data.size());
    appendVint(header, directory ? kDirectoryAttributes : kFileAttributes);
    if (mtime) appendUint32(header, *mtime);
    if (!directory) appendUint32(header, crc32(data));
    appendVint(header, kStoredCompression);
    appendVint(header, kWindowsHost);
    appendVint(header, name.size());
    header.append(name);
    writeBlock(header, data);
}

// A second call returns at once, so calling finish twice writes one end header.
void Rar5Writer::finish() {
    if (finished_) return;
    std::string end;
    appendVint(end, kEndOfArchive);
    appendVint(end, 0);  // header flags
    appendVint(end, 0);  // end flags: the last volume
    writeBlock(end);
    finished_ = true;
    out_.flush();
}

// A block: CRC-32 of the header, the header's size, the header, then the
// data area (covered by neither the CRC nor the size).
void Rar5Writer::writeBlock(const std::string& headerBody, std::string_view data) {
    // Checked before the size vint is written, so that the size always fits in three vint bytes.
    if (headerBody.size() > kLargestHeader) throw std::length_error("RAR5 header too large (name too long)");
    std::string sized;
    appendVint(sized, headerBody.size());
    sized += headerBody;
    std::string block;
    // The CRC covers the size vint and the body, but not the CRC field itself.
    appendUint32(block, crc32(sized));
    block += sized;
    out_.write(block.data(), static_cast<std::streamsize>(block.size()));
    out_.write(data.data(), static_cast<std::streamsize>(data.size()));
    // The count grows even when the stream has just failed; the throw below then reports it.
    written_ += block.size() + data.size();
    if (!out_) throw std::runtime_error("writing the RAR5 archive failed");
}

}  // namespace rar5
