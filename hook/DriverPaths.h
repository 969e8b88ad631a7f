// Where the VR server's drivers are, worked out from the hook library's own
// install path and from the path registry's external driver folders.
// Free of Win32, so that it is tested natively.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace drivers {

// "driver_" + name: the library's own driver name is its file name (without
// extension) minus these 7 characters.
constexpr wchar_t kDriverFilePrefix[] = L"driver_";
constexpr size_t kDriverFilePrefixLength = 7;

std::wstring ownDriverName(const std::wstring& fileNameWithoutExtension);

// The drivers folder of a library installed in <drivers>\<name>\bin\win64\:
// `directory` cut just before the last place where `name` stands in it.
// A directory that does not contain the name (or is shorter than it) is
// kept whole, so that the library's own folder is listed.
std::wstring driversFolder(const std::wstring& directory, const std::wstring& name);

// For an entry "driver_<name>[.<anything>]" of a bin\win64 folder, the
// driver name: the text after "driver_" up to the first '.'. Empty for
// entries that start with '.' or not with "driver_".
std::wstring driverNameFromLibraryEntry(const std::wstring& entry);

// The "external_drivers" folders of an openvrpaths.vrpath document, in
// order, as UTF-8 strings. Empty when the text is not JSON or the entry is
// not an array of strings.
std::vector<std::string> externalDriverFolders(std::istream& document);

// The first "config" folder of an openvrpaths.vrpath document (where the
// runtime keeps steamvr.vrsettings), UTF-8; empty when there is none.
std::string firstConfigFolder(std::string_view pathRegistryText);

// A driver's own default settings, relative to its folder.
constexpr wchar_t kDriverDefaultsFile[] = L"resources\\settings\\default.vrsettings";

// Whether the runtime's settings turn the driver `name` off: its section
// "driver_<name>" of the runtime's settings (steamvr.vrsettings) says
// "enable": false or "blocked_by_safe_mode": true, or that section of the
// driver's own defaults (default.vrsettings) says "enable": false. Texts
// that are empty or not JSON turn nothing off.
bool turnedOff(const std::wstring& name, std::string_view runtimeSettingsText, std::string_view driverDefaultsText);

}  // namespace drivers
