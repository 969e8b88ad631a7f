// Every binary the package ships carries the repository's version in its
// version resource and no debug information; that information sits in
// symbols/ under the same relative name, linked from the binary. Each is
// hardened (ASLR with its relocations, DEP, a current subsystem version),
// and each program says what it is to Windows in its manifest.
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
    // Anything shorter than the 64-byte DOS header has no e_lfanew field at 0x3c, so it yields no
    // names.
    if (image.size() < 0x40) return names;
    uint32_t peAt = 0;
    // e_lfanew, at offset 0x3c of the DOS header, gives the file offset of the PE signature.
    std::memcpy(&peAt, image.data() + 0x3c, 4);
    // The 4-byte signature and the 20-byte file header need 24 bytes; a file that is not PE gives
    // an empty list, which the stripping test counts as a failure.
    if (peAt + 24 > image.size() || image.compare(peAt, 4, std::string("PE\0\0", 4)) != 0) return names;
    IMAGE_FILE_HEADER header;
    std::memcpy(&header, image.data() + peAt + 4, sizeof header);
    // The COFF string table follows the symbol table directly, and each symbol record is 18 bytes;
    // e.g. PointerToSymbolTable 0x1000 with 10 symbols puts the table at 0x10B4.
    const size_t stringTable = header.PointerToSymbolTable + size_t{header.NumberOfSymbols} * 18;
    // Section headers start right after the optional header, whose size the file header records.
    size_t at = peAt + 4 + sizeof header + header.SizeOfOptionalHeader;
    // Stops at the declared section count, or earlier when the next 40-byte header would run past
    // the end of the file.
    for (unsigned i = 0; i < header.NumberOfSections && at + sizeof(IMAGE_SECTION_HEADER) <= image.size(); ++i) {
        IMAGE_SECTION_HEADER section;
        std::memcpy(&section, image.data() + at, sizeof section);
        at += sizeof section;
        // The 8-byte name field is NUL-padded only when the name is shorter, so strnlen caps the
        // length at 8.
        std::string name(reinterpret_cast<const char*>(section.Name),
                         strnlen(reinterpret_cast<const char*>(section.Name), 8));
        // Names longer than eight characters, such as .gnu_debuglink, are stored as '/' and a
        // decimal offset into the string table; a lone "/" or an image without a symbol table
        // keeps the raw name.
        if (name.size() > 1 && name[0] == '/' && header.PointerToSymbolTable != 0) {
            // E.g. "/4" reads the name starting four bytes into the string table.
            const size_t offset = stringTable + std::stoul(name.substr(1));
            // The name runs up to its NUL; c_str() guarantees that one exists at the end of the
            // image at the latest.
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
    // sectionNames returns names in header order, so index i picks the i-th 40-byte header after
    // the optional header.
    const auto names = sectionNames(image);
    const size_t first = peAt + 4 + sizeof header + header.SizeOfOptionalHeader;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] != wanted) continue;
        IMAGE_SECTION_HEADER section;
        std::memcpy(&section, image.data() + first + i * sizeof section, sizeof section);
        // Gives the raw bytes as stored in the file, SizeOfRawData long, which can include
        // padding; a name that is not found gives an empty string.
        return image.substr(section.PointerToRawData, section.SizeOfRawData);
    }
    return {};
}

// Only the 040904b0 string table is queried, so a binary whose strings sit under another table
// gives empty values, as does a missing key.
std::wstring versionString(const std::vector<char>& block, const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return {};
    return value;
}

// Collects, below folder + relative and recursively, every .exe and .dll file, matched
// case-insensitively, as a path relative to `folder`.
void findBinaries(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>& found) {
    WIN32_FIND_DATAW entry;
    // The "*" pattern lists everything, directories included, which is what lets the loop recurse.
    HANDLE search = FindFirstFileW((folder + relative + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        // Skipping "." and ".." keeps the recursion from climbing back or looping forever.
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

// Searches only the program folder and the driver folder, so symbols/ and the installer stay out;
// tests that need the installer add it themselves.
std::vector<std::wstring> shippedBinaries() {
    std::vector<std::wstring> found;
    findBinaries(packageFolder(), L"Talonix Vivezevad\\", found);
    findBinaries(packageFolder(), L"driver\\", found);
    return found;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// What the loader reads from a PE image's headers.
struct PeHeaders {
    // Set only once the PE signature and a PE32 or PE32+ optional header were recognised.
    bool valid = false;
    bool is64 = false;
    WORD characteristics = 0;
    WORD dllCharacteristics = 0;
    WORD majorSubsystemVersion = 0;
    // Size of the base-relocation data directory; zero means the loader has nothing with which to
    // move the image.
    DWORD relocationsSize = 0;
};

PeHeaders peHeaders(const std::string& image) {
    PeHeaders pe;
    uint32_t peAt = 0;
    if (image.size() < 0x40) return pe;
    std::memcpy(&peAt, image.data() + 0x3c, 4);
    // The optional header follows the 4-byte signature and the 20-byte file header.
    const size_t optionalAt = size_t{peAt} + 4 + sizeof(IMAGE_FILE_HEADER);
    // Requires room for the larger 64-bit optional header whichever kind the image has, so both
    // copies below stay inside the buffer.
    if (optionalAt + sizeof(IMAGE_OPTIONAL_HEADER64) > image.size() ||
        image.compare(peAt, 4, std::string("PE\0\0", 4)) != 0)
        return pe;
    IMAGE_FILE_HEADER file;
    std::memcpy(&file, image.data() + peAt + 4, sizeof file);
    pe.characteristics = file.Characteristics;
    WORD magic = 0;
    std::memcpy(&magic, image.data() + optionalAt, 2);
    // The magic word tells PE32+ from PE32; the two layouts put DllCharacteristics and the data
    // directories at different offsets, hence two structs.
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        IMAGE_OPTIONAL_HEADER64 optional;
        std::memcpy(&optional, image.data() + optionalAt, sizeof optional);
        pe.is64 = true;
        pe.dllCharacteristics = optional.DllCharacteristics;
        pe.majorSubsystemVersion = optional.MajorSubsystemVersion;
        pe.relocationsSize = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
    } else if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_OPTIONAL_HEADER32 optional;
        std::memcpy(&optional, image.data() + optionalAt, sizeof optional);
        pe.dllCharacteristics = optional.DllCharacteristics;
        pe.majorSubsystemVersion = optional.MajorSubsystemVersion;
        pe.relocationsSize = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size;
    } else {
        // An unknown magic leaves valid false.
        return pe;
    }
    pe.valid = true;
    return pe;
}

// A program's embedded manifest (resource 1 of type RT_MANIFEST), or "".
std::string embeddedManifest(const std::wstring& path) {
    // Maps the file only as data and as an image resource, so none of its code runs.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return {};
    std::string text;
    // Only resource ID 1 is looked at, the ID under which a program's manifest is embedded.
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
        const DWORD size = SizeofResource(module, found);
        if (const void* data = LockResource(LoadResource(module, found)))
            text.assign(static_cast<const char*>(data), size);
    }
    FreeLibrary(module);
    return text;
}

bool endsWithExe(const std::wstring& name) {
    // Case-insensitive, so ".EXE" matches too.
    return name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0;
}

}  // namespace

TEST(ShippedBinaries, ThePackageHoldsTheProgramItsLibrariesAndTheDriver) {
    const auto found = shippedBinaries();
    // Each expected path must appear exactly as shippedBinaries reports it: relative, with
    // backslashes.
    for (const wchar_t* expected :
         {L"Talonix Vivezevad\\Talonix Vivezevad.exe", L"Talonix Vivezevad\\openvr_api.dll",
          L"Talonix Vivezevad\\Talonix_API_x32.dll", L"driver\\talonix_hook\\bin\\win64\\driver_talonix_hook.dll"})
        EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end()) << narrow(expected);
    // Version.txt must hold the version followed by a single "\n", with no "\r".
    EXPECT_EQ(readBytes(packageFolder() + L"Talonix Vivezevad\\Version.txt"), narrow(repositoryVersion()) + "\n");
}

// The library that unpacks updates is the official one, untouched, with its
// licence beside it.
TEST(ShippedBinaries, The7ZipLibraryShipsAsItsMakerBuiltItWithItsLicence) {
    const std::string shipped = readBytes(packageFolder() + L"Talonix Vivezevad\\7z.dll");
    ASSERT_FALSE(shipped.empty());
    // Compared byte for byte with the copy in dist, the folder beside the package folder.
    EXPECT_TRUE(shipped == readBytes(packageFolder() + L"..\\dist\\Talonix Vivezevad\\7z.dll"));
    EXPECT_NE(readBytes(packageFolder() + L"Talonix Vivezevad\\7z-License.txt").find("GNU LGPL"), std::string::npos);
}

TEST(ShippedBinaries, EachCarriesTheRepositoryVersion) {
    unsigned major = 0, minor = 0, patch = 0;
    // All three numbers must parse; e.g. "1.4.2" gives major 1, minor 4 and patch 2.
    ASSERT_EQ(swscanf(repositoryVersion().c_str(), L"%u.%u.%u", &major, &minor, &patch), 3);
    auto binaries = shippedBinaries();
    // The installer is added by its path relative to the package folder, so it has to lie inside
    // that folder.
    binaries.push_back(installerPath().substr(packageFolder().size()));
    for (const auto& relative : binaries) {
        SCOPED_TRACE(narrow(relative));
        const std::wstring path = packageFolder() + relative;
        DWORD ignored = 0;
        // A size of 0 means there is no version resource, which leaves the block empty.
        std::vector<char> block(GetFileVersionInfoSizeW(path.c_str(), &ignored));
        ASSERT_FALSE(block.empty()) << "no version resource";
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        // The fixed info keeps the major number in the high word and the minor in the low word;
        // for 1.4.2, MS is 0x00010004 and LS is 0x00020000, with a fourth part of 0.
        EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(minor, major));
        EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, patch));
        EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(minor, major));
        // The string values must equal the repository's version text exactly, not just its
        // numbers.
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
        // rfind(prefix, 0) == 0 is a starts-with test, so any section whose name begins with
        // .debug fails.
        for (const auto& name : names) EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
        // The file name after the last backslash, the name the debug link must carry.
        const std::wstring base = relative.substr(relative.find_last_of(L'\\') + 1);
        // .gnu_debuglink: the debug file's name, NUL-padded, then a CRC.
        const std::string link = sectionData(image, ".gnu_debuglink");
        // c_str() stops at the first NUL and so drops the padding and the CRC; e.g. foo.dll must
        // link to foo.dll.debug.
        EXPECT_EQ(std::string(link.c_str()), narrow(base) + ".debug");
        // The debug file mirrors the binary's relative path under symbols\, with ".debug"
        // appended.
        const std::string debug = readBytes(packageFolder() + L"symbols\\" + relative + L".debug");
        const auto debugNames = sectionNames(debug);
        EXPECT_NE(std::find(debugNames.begin(), debugNames.end(), ".debug_info"), debugNames.end())
            << "symbols/ lacks the debug information";
    }
}

// 7z.dll is the 7-Zip maker's build and is left out here, as is the
// installer's stub (NSIS's; its manifest is checked below).
TEST(ShippedBinaries, AreHardenedAslrWithRelocationsDepAndACurrentSubsystem) {
    const auto binaries = shippedBinaries();
    ASSERT_FALSE(binaries.empty());
    for (const auto& relative : binaries) {
        SCOPED_TRACE(narrow(relative));
        const PeHeaders pe = peHeaders(readBytes(packageFolder() + relative));
        ASSERT_TRUE(pe.valid) << "not a PE image";
        EXPECT_TRUE(pe.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) << "no ASLR";
        EXPECT_TRUE(pe.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) << "no DEP";
        // Without its relocations a "dynamic base" image still loads at its fixed base.
        EXPECT_GT(pe.relocationsSize, 0u) << "no relocations";
        // The file header's flag must agree: with relocations marked stripped, the image also
        // stays at its base.
        EXPECT_FALSE(pe.characteristics & IMAGE_FILE_RELOCS_STRIPPED);
        // Only the major part is compared, so 6.0 and 6.1 both pass.
        EXPECT_GE(pe.majorSubsystemVersion, 6) << "subsystem version below 6.0";
        // 64-bit images must have high-entropy ASLR; among 32-bit files, only programs must be
        // large-address aware, as the flag counts only on a process's executable.
        if (pe.is64) {
            EXPECT_TRUE(pe.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA) << "no high-entropy ASLR";
        } else if (endsWithExe(relative)) {
            EXPECT_TRUE(pe.characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE) << "a 32-bit program limited to 2 GB";
        }
    }
}

TEST(ShippedBinaries, EachProgramAndTheInstallerEmbedAManifestRunningAsInvokerOnWindows7To11) {
    std::vector<std::wstring> programs;
    // Only .exe files among the shipped binaries count as programs.
    for (const auto& relative : shippedBinaries())
        if (endsWithExe(relative)) programs.push_back(relative);
    ASSERT_FALSE(programs.empty());
    // The installer is added after the emptiness check, so that check covers the shipped programs
    // alone.
    programs.push_back(installerPath().substr(packageFolder().size()));
    for (const auto& relative : programs) {
        SCOPED_TRACE(narrow(relative));
        const std::string manifest = embeddedManifest(packageFolder() + relative);
        ASSERT_FALSE(manifest.empty()) << "no embedded manifest";
        // No elevation, and no VirtualStore redirection of a 32-bit program's writes.
        EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos);
        // Each of the four supportedOS entries must appear in exactly this form: self-closing,
        // with no space before "/>".
        for (const char* windows : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                                    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + windows + "\"/>"), std::string::npos)
                << windows;
        // The text match needs longPathAware set to true right after an opening tag whose
        // namespace attribute ends in WindowsSettings.
        EXPECT_NE(manifest.find("WindowsSettings\">true</longPathAware>"), std::string::npos);
    }
    // The companion's window is drawn at a fixed size: Windows scales it.
    EXPECT_NE(embeddedManifest(packageFolder() + L"Talonix Vivezevad\\Talonix Vivezevad.exe")
                  .find("WindowsSettings\">false</dpiAware>"),
              std::string::npos);
}
