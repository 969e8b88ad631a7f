// The seek both of our archive layer's file streams answer 7-Zip with.
#include <gtest/gtest.h>

#include "ArchiveStreams.h"
#include "Files.h"
#include "UpdateFixtures.h"

namespace {

struct SeekCase {
    const char* what;
    bit7z::abi::Int64 offset;
    bit7z::abi::UInt32 origin;
    HRESULT result;
    bit7z::abi::UInt64 position;  // where the file's pointer is after it
};

}  // namespace

// From position 4 of a 10-byte file: each origin, past the end and beyond
// 4 GiB (a 64-bit offset in a 32-bit program), and the two refusals, which
// leave the pointer where it was.
TEST(Bit7zFileSeek, MovesFromEachOriginAndRefusesWhatCannotBe) {
    const std::wstring folder = newTempFolder(L"bit7z-seek");
    writeFileBytesAt(folder + L"\\ten.bin", "0123456789");
    const kit::UniqueHandle file(CreateFileW((folder + L"\\ten.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    const SeekCase cases[] = {
        {"from the start", 3, FILE_BEGIN, S_OK, 3},
        {"from here", 2, FILE_CURRENT, S_OK, 6},
        {"from the end", -1, FILE_END, S_OK, 9},
        {"past the end", 20, FILE_BEGIN, S_OK, 20},
        {"beyond 4 GiB", (5ll << 30) + 1, FILE_BEGIN, S_OK, (5ull << 30) + 1},
        {"before the start", -5, FILE_CURRENT, HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK), 4},
        {"an origin that does not exist", 0, FILE_END + 1, STG_E_INVALIDFUNCTION, 4},
    };
    for (const SeekCase& c : cases) {
        ASSERT_EQ(bit7z::detail::seekFile(file.get(), 4, FILE_BEGIN, nullptr), S_OK);
        bit7z::abi::UInt64 reported = 0xDEAD;
        EXPECT_EQ(bit7z::detail::seekFile(file.get(), c.offset, c.origin, &reported), c.result) << c.what;
        if (c.result == S_OK) {
            EXPECT_EQ(reported, c.position) << c.what;
        }
        bit7z::abi::UInt64 now = 0;
        ASSERT_EQ(bit7z::detail::seekFile(file.get(), 0, FILE_CURRENT, &now), S_OK);
        EXPECT_EQ(now, c.position) << c.what;
    }
    removeTree(folder);
}
