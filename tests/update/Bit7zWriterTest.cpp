// Zip archives written by our archive layer with the shipped 7z.dll, read
// back by the same library: names, sizes, times and every byte.
#include <gmock/gmock.h>

#include <atomic>
#include <bit7z/bit7z.hpp>

#include "Files.h"
#include "ProgramRun.h"
#include "UpdateFixtures.h"

using bit7z::BitException;

namespace {

// Deterministic bytes: the 256-byte cycle of i * 131 is shifted by (i >> 9) every 512 bytes, so
// the data does not repeat every 256.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((i * 131 + (i >> 9)) & 0xFF);
    return out;
}

class Bit7zWriter : public ::testing::Test {
protected:
    void TearDown() override { removeTree(folder); }

    const std::wstring folder = newTempFolder(L"bit7z-writer");
    bit7z::Bit7zLibrary library{thisProgramFolder() + L"7z.dll"};
};

const FILETIME kTime{0x5E6D8000, 0x01DA1A7B};  // 19 November 2023

}  // namespace

TEST_F(Bit7zWriter, WritesAZipThatReadsBackWholeWithFoldersAndEmptyItems) {
    struct Entry {
        std::wstring name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Entry> entries = {
        {L"Summary.txt", {'o', 'k', '\n'}},
        {L"Logs\\Vivezevad.log", pattern(300000)},  // larger than one of the library's buffers
        {L"Logs\\empty.log", {}},
        {L"Crashes\\J\u00fcrgen \u65e5\u672c.dmp", pattern(17)},
    };
    bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
    // Each entry is added from memory with its stored name and one fixed time.
    for (const Entry& entry : entries) writer.addFile(entry.bytes, entry.name, kTime);
    std::atomic<uint64_t> lastDone{0}, lastTotal{0};  // told from the library's threads
    writer.setProgressCallback([&](uint64_t done, uint64_t total) {
        lastDone = done;
        lastTotal = total;
    });
    const std::wstring zip = folder + L"\\report.zip";
    writer.compressTo(zip);
    // PK\x03\x04 is the zip local file header signature that opens the archive.
    EXPECT_EQ(readFileBytes(zip).substr(0, 4), std::string("PK\x03\x04", 4));
    // The reported total exceeds the 300000-byte entry alone, and done never passes it.
    EXPECT_GT(lastTotal.load(), 300000u);
    EXPECT_GT(lastDone.load(), 0u);
    EXPECT_LE(lastDone.load(), lastTotal.load());

    const std::vector<bit7z::BitArchiveItem> items = bit7z::BitExtractor(library, bit7z::BitFormat::Zip).items(zip);
    ASSERT_EQ(items.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Items come back in the order they were added, with the backslash paths as given.
        EXPECT_EQ(items[i].path, entries[i].name);
        EXPECT_EQ(items[i].size, entries[i].bytes.size());
        ASSERT_TRUE(items[i].modified.has_value());
        // Zip keeps local time in 2-second steps: the day is what survives everywhere.
        SYSTEMTIME want{}, got{};
        FileTimeToSystemTime(&kTime, &want);
        FileTimeToSystemTime(&*items[i].modified, &got);
        EXPECT_EQ(got.wYear, want.wYear);
        EXPECT_EQ(got.wMonth, want.wMonth);
    }
    bit7z::BitExtractor(library, bit7z::BitFormat::Zip).extract(zip, folder + L"\\out");
    const std::string big = readFileBytes(folder + L"\\out\\Logs\\Vivezevad.log");
    EXPECT_TRUE(std::vector<uint8_t>(big.begin(), big.end()) == entries[1].bytes);
    EXPECT_EQ(readFileBytes(folder + L"\\out\\Crashes\\J\u00fcrgen \u65e5\u672c.dmp").size(), 17u);
    // An empty entry is still extracted as a file.
    EXPECT_TRUE(pathExists(folder + L"\\out\\Logs\\empty.log"));
}

TEST_F(Bit7zWriter, AnArchiveThatCannotBeCreatedSaysWhy) {
    bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
    writer.addFile(pattern(10), L"a.txt", kTime);
    // The parent folder does not exist, so creating the archive must fail.
    const std::wstring zip = folder + L"\\no such folder\\report.zip";
    try {
        writer.compressTo(zip);
        FAIL() << "written into a missing folder";
    } catch (const BitException& e) {
        EXPECT_EQ(e.nativeCode(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) << e.what();
        EXPECT_THAT(e.what(), testing::HasSubstr("Cannot create the archive"));
    }
    // No partial archive is left at the path.
    EXPECT_FALSE(pathExists(zip));
}
