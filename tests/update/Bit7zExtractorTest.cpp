// Our archive layer over the shipped 7z.dll, with archives of our writer.
#include <gmock/gmock.h>

#include <bit7z/bit7z.hpp>
#include <filesystem>

#include "Files.h"
#include "ProgramRun.h"
#include "UpdateFixtures.h"
#include "shared/Win32Kit.h"

using bit7z::ArchiveError;
using bit7z::BitException;

namespace {

// Deterministic bytes: i * 131 cycles every 256 bytes, the (i >> 8) term shifts each 256-byte
// block so blocks differ, and seed offsets the run by 7 per step. For seed 1, byte 0 is 7 and byte
// 1 is 138.
std::string binary(size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return out;
}

class Bit7zExtractor : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder, removed with everything in it afterwards.
    void TearDown() override { removeTree(folder); }

    std::wstring archiveOf(const std::string& bytes) {
        // Every call writes the same file, so each case replaces the previous archive.
        const std::wstring path = folder + L"\\archive.rar";
        writeFileBytesAt(path, bytes);
        return path;
    }
    // Extracts and returns the error code; no code when it worked.
    std::error_code extractionError(const std::string& bytes,
                                    const bit7z::BitInFormat& format = bit7z::BitFormat::Rar5) {
        bit7z::BitExtractor extractor(library, format);
        try {
            extractor.extract(archiveOf(bytes), out);
        } catch (const BitException& e) {
            return e.code();
        }
        return {};
    }

    // Members are initialised in declaration order, so folder holds its value before out is built
    // from it.
    const std::wstring folder = newTempFolder(L"bit7z");
    const std::wstring out = folder + L"\\out";
    // 7z.dll is loaded from the test program's own folder.
    bit7z::Bit7zLibrary library{thisProgramFolder() + L"7z.dll"};
};

// The order matters: the item checks expect the archive to list entries at these indices, with sub
// at 2 and sub/b.bin at 3.
const std::vector<ArchiveEntry> kTree = {
    {"a.txt", "first file\r\n"},
    {"emptydir", "", true},
    {"sub", "", true},
    {"sub/b.bin", binary(300, 1)},
    {"sub/empty.txt", ""},
    {"sub/\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", "utf-8 name"},
    {"sub/deeper/big.bin", binary(70000, 2)},
};

}  // namespace

// 7-Zip reads our writer's archives back exactly: names (UTF-8 too), folders,
// sizes, times and every byte.
TEST_F(Bit7zExtractor, ExtractsTheWritersTreeByteForByte) {
    bit7z::BitExtractor extractor(library, bit7z::BitFormat::Rar5);
    const std::wstring archive = archiveOf(rar5Archive(kTree));
    extractor.extract(archive, out);

    const std::wstring expected = folder + L"\\expected";
    for (const ArchiveEntry& entry : kTree) {
        // UTF-16 needs no more units than UTF-8 has bytes, so size + 1 holds the name and its nul;
        // with length -1 the returned count includes that nul, hence minus one: "a.txt" gives 6,
        // kept as 5.
        std::wstring name(entry.name.size() + 1, L'\0');
        name.resize(
            MultiByteToWideChar(CP_UTF8, 0, entry.name.c_str(), -1, name.data(), static_cast<int>(name.size())) - 1);
        if (entry.directory)
            std::filesystem::create_directories(expected + L"\\" + name);
        else
            writeFileBytesAt(expected + L"\\" + name, entry.data);
    }
    // The expected tree is written to disk from kTree and compared with the extracted one by
    // snapshot.
    EXPECT_EQ(folderSnapshot(out), folderSnapshot(expected));
    EXPECT_TRUE(readFileBytes(out + L"\\sub\\deeper\\big.bin") == binary(70000, 2));
    EXPECT_TRUE(pathExists(out + L"\\sub\\\u00e9t\u00e9 \u65e5\u672c.txt"));

    const std::vector<bit7z::BitArchiveItem> items = extractor.items(archive);
    ASSERT_EQ(items.size(), kTree.size());
    EXPECT_EQ(items[3].path, L"sub\\b.bin");
    EXPECT_FALSE(items[3].isDirectory);
    EXPECT_EQ(items[3].size, 300u);
    EXPECT_TRUE(items[2].isDirectory);
    ASSERT_TRUE(items[0].modified.has_value());
    // 1700000000 s after 1970 in 100 ns steps after 1601.
    const uint64_t ticks = (uint64_t{items[0].modified->dwHighDateTime} << 32) | items[0].modified->dwLowDateTime;
    // 1700000000 + 11644473600 = 13344473600 seconds, times 10^7 ticks per second.
    EXPECT_EQ(ticks, (1700000000ull + 11644473600ull) * 10000000ull);

    // The extracted file carries the archive's time.
    const kit::UniqueHandle file(
        CreateFileW((out + L"\\a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    FILETIME written{};
    GetFileTime(file.get(), nullptr, nullptr, &written);
    EXPECT_EQ(CompareFileTime(&written, &*items[0].modified), 0);
}

// What the library lets through unless asked: S_FALSE for "not an archive",
// damage shown only in the archive's error flags, and items failing their
// check inside an extraction that "succeeds".
TEST_F(Bit7zExtractor, RefusesWhatIsNotAWholeSoundArchive) {
    const std::string good = rar5Archive({{"a.txt", "hello"}, {"b.txt", binary(4000, 3)}});
    const size_t mainHeaderEnd = 16;
    const size_t secondHeader = good.find("a.txthello") + 10;  // right behind the first file's data
    struct Case {
        const char* what;
        std::string bytes;
        ArchiveError error;
    };
    // The cut lengths come from good itself: size - 8 drops the end header, and 100 more cuts into
    // the last file's 4000 bytes.
    const Case cases[] = {
        {"an empty file", "", ArchiveError::NotAnArchive},
        {"the signature only", good.substr(0, 8), ArchiveError::NotAnArchive},
        {"a zip", emptyZip(), ArchiveError::NotAnArchive},
        {"text", "<html><body>404 Not Found</body></html>", ArchiveError::NotAnArchive},
        {"junk before the archive", std::string(1000, 'x') + good, ArchiveError::NotAnArchive},
        {"cut after the main header", good.substr(0, mainHeaderEnd), ArchiveError::UnexpectedEnd},
        {"cut inside a file header", good.substr(0, secondHeader + 10), ArchiveError::UnexpectedEnd},
        {"cut inside the last file's data", good.substr(0, good.size() - 8 - 100), ArchiveError::UnexpectedEnd},
        {"without its end header", good.substr(0, good.size() - 8), ArchiveError::UnexpectedEnd},
        {"a file failing its CRC", rar5ArchiveWithBadData({{"a.txt", "hello"}, {"b.txt", binary(4000, 3)}}, "b.txt"),
         ArchiveError::CrcError},
    };
    for (const Case& c : cases) {
        // Clearing out first means the check below sees only this case's extraction.
        removeTree(out);
        EXPECT_EQ(extractionError(c.bytes), make_error_code(c.error)) << c.what;
        EXPECT_FALSE(pathExists(out + L"\\b.txt")) << c.what << ": a failed item is not left behind";
    }
    EXPECT_EQ(extractionError(good, bit7z::BitFormat::Rar), make_error_code(ArchiveError::NotAnArchive))
        << "a RAR5 archive is no RAR 4 archive";
}

// Paths that would write outside the output folder: the archive is refused
// before anything is written, inside or outside.
TEST_F(Bit7zExtractor, RefusesAnArchiveWithAPathLeavingTheFolder) {
    const char* hostile[] = {"../evil.txt", "..\\evil.txt", "sub/../../evil.txt", "x\\..\\..\\evil.txt",
                             "/evil.txt",   "\\evil.txt",   "C:/evil.txt",        "C:evil.txt"};
    for (const char* name : hostile) {
        removeTree(out);
        // good.txt comes first, so its absence shows the archive is refused before any item is
        // written.
        const std::error_code error = extractionError(rar5Archive({{"good.txt", "fine"}, {name, "evil"}}));
        EXPECT_EQ(error, make_error_code(ArchiveError::UnsafeItemPath)) << name;
        EXPECT_FALSE(pathExists(out + L"\\good.txt")) << name << ": nothing is extracted";
        // The folder above out and the drive root are both checked for an escaped file.
        EXPECT_FALSE(pathExists(folder + L"\\evil.txt")) << name;
        EXPECT_FALSE(pathExists(L"C:\\evil.txt")) << name;
        EXPECT_FALSE(pathExists(L"C:\\users\\evil.txt")) << name;
    }
}

// Two loading failures: a file that is not there, and a DLL that exists but exports no
// CreateObject; each is reported as its Win32 code turned into an HRESULT.
TEST(Bit7zLibrary, MissingLibraryOrOneWithoutCreateObjectThrowsTheSystemsCode) {
    try {
        bit7z::Bit7zLibrary missing(thisProgramFolder() + L"no-such-7z.dll");
        ADD_FAILURE() << "loaded a library that does not exist";
    } catch (const BitException& e) {
        EXPECT_EQ(e.nativeCode(), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Failed to load the 7-Zip library"));
    }
    try {
        bit7z::Bit7zLibrary other(thisProgramFolder() + L"Talonix_API_x32.dll");
        ADD_FAILURE() << "took a library without CreateObject";
    } catch (const BitException& e) {
        EXPECT_EQ(e.nativeCode(), HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    }
}
