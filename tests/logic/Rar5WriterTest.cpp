/*
 * Pins the rar5 helpers and writer to exact bytes. appendVint is a variable-length integer
 * encoding, and crc32 can continue from an earlier result. Rar5Writer writes to an ostream block
 * by block: an 8-byte signature and an 8-byte main header come first, each added entry follows as
 * it is added, and finish() appends an 8-byte end block. After that, no more entries may be added.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Rar5Writer.h"

namespace {

// Each int is cast to char, so 0x80 to 0xFF are kept as single bytes.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

}  // namespace

TEST(Rar5Vint, SevenBitsAByteLowestFirst) {
    struct Case {
        uint64_t value;
        std::string encoded;
    };
    // Seven value bits go in each byte, lowest first, and 0x80 marks that more bytes follow.
    // Traced for 300 = 2 * 128 + 44: the first byte is 44 | 0x80 = 0xAC and the second is 0x02.
    // The largest 64-bit value needs ten bytes, and the last one holds the single remaining bit.
    const Case cases[] = {
        {0, bytes({0x00})},
        {5, bytes({0x05})},
        {127, bytes({0x7F})},
        {128, bytes({0x80, 0x01})},
        {300, bytes({0xAC, 0x02})},
        {16384, bytes({0x80, 0x80, 0x01})},
        {70000, bytes({0xF0, 0xA2, 0x04})},
        {0xFFFFFFFFFFFFFFFFull, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
    };
    for (const Case& c : cases) {
        std::string out;
        rar5::appendVint(out, c.value);
        EXPECT_EQ(out, c.encoded) << c.value;
    }
}

TEST(Rar5Crc, IsZlibsCrc32AndContinues) {
    EXPECT_EQ(rar5::crc32(""), 0u);
    EXPECT_EQ(rar5::crc32("hello"), 0x3610A686u);
    EXPECT_EQ(rar5::crc32("123456789"), 0xCBF43926u);  // the standard check value
    // The second argument continues an earlier checksum, so splitting "123456789" after "12345"
    // gives the same value as checksumming it whole.
    EXPECT_EQ(rar5::crc32("6789", rar5::crc32("12345")), 0xCBF43926u);
}

// The format's own worked example: one stored file "a.txt" holding "hello",
// modified at 1700000000, is exactly these 56 bytes.
TEST(Rar5Writer, OneStoredFileIsTheKnownFiftySixBytes) {
    std::ostringstream out;
    rar5::Rar5Writer writer(out);
    writer.addFile("a.txt", "hello", 1700000000u);
    writer.finish();
    const std::string expected = bytes({
        0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00,                    // signature
        0xC5, 0x1A, 0x33, 0x32, 0x03, 0x01, 0x00, 0x00,                    // main header
        0xC5, 0xF5, 0xA6, 0x2A, 0x16, 0x02, 0x02, 0x05, 0x06, 0x05, 0x20,  // file header ...
        0x00, 0xF1, 0x53, 0x65,                                            // mtime
        0x86, 0xA6, 0x10, 0x36,                                            // CRC of "hello"
        0x00, 0x00, 0x05, 'a',  '.',  't',  'x',  't',                     // stored, Windows, name
        'h',  'e',  'l',  'l',  'o',                                       // data
        0x19, 0xB2, 0x3A, 0x35, 0x03, 0x05, 0x00, 0x00,                    // end of archive
    });
    EXPECT_EQ(out.str(), expected);
    // bytesWritten counts every byte sent to the stream, end block included.
    EXPECT_EQ(writer.bytesWritten(), 56u);
}

TEST(Rar5Writer, ADirectoryEntryHasNoDataTimeOrCrc) {
    std::ostringstream out;
    rar5::Rar5Writer writer(out);
    writer.addDirectory("sub");
    // No finish() call is made, so the directory block is already in the stream once addDirectory
    // returns.
    const std::string archive = out.str();
    const std::string directoryBlock =
        bytes({0x0D, 0xA7, 0x78, 0x97, 0x0B, 0x02, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x03, 's', 'u', 'b'});
    ASSERT_EQ(archive.size(), 16u + directoryBlock.size());
    EXPECT_EQ(archive.substr(16), directoryBlock);
}

TEST(Rar5Writer, NothingMayFollowTheEnd) {
    std::ostringstream out;
    rar5::Rar5Writer writer(out);
    writer.finish();
    // After finish(), addFile throws and leaves the stream untouched, so it still holds only the
    // 24 bytes of the three fixed blocks.
    EXPECT_THROW(writer.addFile("late.txt", "x"), std::logic_error);
    EXPECT_EQ(out.str().size(), 8u + 8u + 8u);  // signature, main header, end
}
