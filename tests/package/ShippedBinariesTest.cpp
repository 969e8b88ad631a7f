// Every binary the package ships carries the repository's version in its
// version resource and no debug information; that information sits in
// symbols/ under the same relative name, linked from the binary.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "PackagePaths.h"

namespace {

// A PE file's section names, long ones ("/4") looked up in the COFF string table.
std::vector<std::string> sectionNames(const std::string& image) {
    std::vector<std::string> names;
    if (image.size() < 0x40) return names;
    uint32_t peAt = 0;
    std::memcpy(&peAt, image.data() + 0x3c, 4);
    if (peAt + 24 > image.size() || image.compare(peAt, 4, std::string("PE\0\0", 4)) != 0) return names;
    IMAGE_FILE_HEADER header;
    std::memcpy(&header, image.data() + peAt + 4, sizeof header);
    const size_t stringTable = header.PointerToSymbolTable + size_t{header.NumberOfSymbols} * 18;
    size_t at = peAt + 4 + sizeof header + header.SizeOfOptionalHeader;
    for (unsigned i = 0; i < header.NumberOfSections && at + sizeof(IMAGE_SECTION_HEADER) <= image.size(); ++i) {
        IMAGE_SECTION_HEADER section;
        std::memcpy(&section, image.data() + at, sizeof section);
        at += sizeof section;
        std::string name(reinterpret_cast<const char*>(section.Name), strnlen(reinterpret_cast<const char*>(section.Name), 8));
        if (name.size() > 1 && name[0] == '/' && header.PointerToSymbolTable != 0) {
            const size_t offset = stringTable + std::stoul(name.substr(1));
            if (offset < image.size()) name = image.c_str() + offset;
        }
        names.push_back(name);
    }
    return names;
}

// The contents of a PE section, by name.
std::string sectionData(const std::string& image, const std::string& wanted) {
    uint32_t peAt = 0;
    std::memcpy(&peAt, image.data() + 0x3c, 4);
    IMAGE_FILE_HEADER header;
    std::memcpy(&header, image.data() + peAt + 4, sizeof header);
    const auto names = sectionNames(image);
    const size_t first = peAt + 4 + sizeof header + header.SizeOfOptionalHeader;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] != wanted) continue;
        IMAGE_SECTION_HEADER section;
        std::memcpy(&section, image.data() + first + i * sizeof section, sizeof section);
        return image.substr(section.PointerToRawData, section.SizeOfRawData);
    }
    return {};
}

std::wstring versionString(const std::vector<char>& block, const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return {};
    return value;
}

void findBinaries(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>& found) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((folder + relative + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            findBinaries(folder, relative + name + L"\\", found);
        } else if (name.size() > 4) {
            std::wstring ext = name.substr(name.size() - 4);
            for (auto& c : ext) c = towlower(c);
            // 7z.dll is the 7-Zip maker's, shipped as it came (see below).
            if ((ext == L".exe" || ext == L".dll") && name != L"7z.dll") found.push_back(relative + name);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

std::vector<std::wstring> shippedBinaries() {
    std::vector<std::wstring> found;
    findBinaries(packageFolder(), L"Talonix Vivezevad\\", found);
    findBinaries(packageFolder(), L"driver\\", found);
    return found;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

TEST(ShippedBinaries, ThePackageHoldsTheProgramItsLibrariesAndTheDriver) {
    const auto found = shippedBinaries();
    for (const wchar_t* expected : {L"Talonix Vivezevad\\Talonix Vivezevad.exe", L"Talonix Vivezevad\\openvr_api.dll",
                                    L"Talonix Vivezevad\\Talonix_API_x32.dll",
                                    L"driver\\talonix_hook\\bin\\win64\\driver_talonix_hook.dll"})
        EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end()) << narrow(expected);
    EXPECT_EQ(readBytes(packageFolder() + L"Talonix Vivezevad\\Version.txt"), narrow(repositoryVersion()) + "\n");
}

// The library that unpacks updates is the official one, untouched, with its
// licence beside it.
TEST(ShippedBinaries, The7ZipLibraryShipsAsItsMakerBuiltItWithItsLicence) {
    const std::string shipped = readBytes(packageFolder() + L"Talonix Vivezevad\\7z.dll");
    ASSERT_FALSE(shipped.empty());
    EXPECT_TRUE(shipped == readBytes(packageFolder() + L"..\\dist\\Talonix Vivezevad\\7z.dll"));
    EXPECT_NE(readBytes(packageFolder() + L"Talonix Vivezevad\\7z-License.txt").find("GNU LGPL"), std::string::npos);
}

TEST(ShippedBinaries, EachCarriesTheRepositoryVersion) {
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(swscanf(repositoryVersion().c_str(), L"%u.%u.%u", &major, &minor, &patch), 3);
    auto binaries = shippedBinaries();
    binaries.push_back(installerPath().substr(packageFolder().size()));
    for (const auto& relative : binaries) {
        SCOPED_TRACE(narrow(relative));
        const std::wstring path = packageFolder() + relative;
        DWORD ignored = 0;
        std::vector<char> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
        ASSERT_FALSE(block.empty()) << "no version resource";
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(minor, major));
        EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, patch));
        EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(minor, major));
        EXPECT_EQ(versionString(block, L"ProductVersion"), repositoryVersion());
        EXPECT_EQ(versionString(block, L"FileVersion"), repositoryVersion());
        EXPECT_EQ(versionString(block, L"ProductName"), L"Talonix Vivezevad");
    }
}

TEST(ShippedBinaries, AreStrippedAndLinkedToTheirDebugInformation) {
    for (const auto& relative : shippedBinaries()) {
        SCOPED_TRACE(narrow(relative));
        const std::string image = readBytes(packageFolder() + relative);
        const auto names = sectionNames(image);
        ASSERT_FALSE(names.empty());
        for (const auto& name : names) EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
        const std::wstring base = relative.substr(relative.find_last_of(L'\\') + 1);
        // .gnu_debuglink: the debug file's name, NUL-padded, then a CRC.
        const std::string link = sectionData(image, ".gnu_debuglink");
        EXPECT_EQ(std::string(link.c_str()), narrow(base) + ".debug");
        const std::string debug = readBytes(packageFolder() + L"symbols\\" + relative + L".debug");
        const auto debugNames = sectionNames(debug);
        EXPECT_NE(std::find(debugNames.begin(), debugNames.end(), ".debug_info"), debugNames.end())
            << "symbols/ lacks the debug information";
    }
}
