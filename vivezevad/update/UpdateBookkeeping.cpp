// What an installed update leaves for the uninstaller and the list of
// installed programs: the files it added ("UpdateAdded.txt") and the
// entry's version ("DisplayVersion").
#include <windows.h>

#include "../common/Log.h"
#include "../common/SystemText.h"
#include "AddedFilesText.h"
#include "DurableFile.h"
#include "UpdateInstallation.h"
#include "VersionText.h"

namespace {

// The installer's entry in the user's installed programs.
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TalonixVivezevad";

std::string utf16Bytes(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::wstring fromUtf16Bytes(const std::string& bytes) {
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::wstring withoutTrailingSeparator(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

}  // namespace

namespace update {

void UpdateInstallation::recordInstalledUpdate(const std::vector<std::string>& added, float version) {
    if (!added.empty()) recordAddedFiles(added);
    recordVersionInUninstallEntry(version);
}

// Written beside and renamed over the old list: a power cut leaves a whole
// list, old or new.
void UpdateInstallation::recordAddedFiles(const std::vector<std::string>& added) {
    const std::wstring path = pathOf(addedListName_);
    std::string listed;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && !update::readWholeFile(path, listed)) {
        logLineW(L"Web : Can't read %ls : %ls ; the files this update added stay unlisted\n", path.c_str(),
                 systemMessage(GetLastError()).c_str());
        return;
    }
    const std::string merged = update::mergeAddedFiles(toUtf8(fromUtf16Bytes(listed)), added);
    const std::wstring written = path + L".new";
    if (!update::writeFileDurably(written, utf16Bytes(fromUtf8(merged))) ||
        !update::replaceFileDurably(written, path)) {
        logLineW(L"Web : Can't write %ls : %ls ; the files this update added stay unlisted\n", path.c_str(),
                 systemMessage(GetLastError()).c_str());
        DeleteFileW(written.c_str());
        return;
    }
    logLineW(L"Web : %zu added files listed in %ls for the uninstaller\n", added.size(), path.c_str());
}

// Only the entry of this install folder: a copy of the program elsewhere
// (a zip unpacked by hand) leaves the installer's entry alone. The installer
// writes its entry for the user (HKCU), which the user may always change.
void UpdateInstallation::recordVersionInUninstallEntry(float version) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
    if (status == ERROR_FILE_NOT_FOUND) {
        logLine("Web : No installed-programs entry (not installed by the installer) : its version is not recorded\n");
        return;
    }
    if (status != ERROR_SUCCESS) {
        logLineW(L"Web : Can't open the installed-programs entry : %ls\n", systemMessage(status).c_str());
        return;
    }
    wchar_t location[MAX_PATH * 2] = L"";
    DWORD size = sizeof location - sizeof(wchar_t);
    status = RegGetValueW(key, nullptr, L"InstallLocation", RRF_RT_REG_SZ, nullptr, location, &size);
    const std::wstring entryFolder = status == ERROR_SUCCESS ? withoutTrailingSeparator(location) : L"";
    if (CompareStringOrdinal(entryFolder.c_str(), -1, installDir_.c_str(), -1, TRUE) != CSTR_EQUAL) {
        logLineW(L"Web : The installed-programs entry is for %ls, not this folder : its version is left as it is\n",
                 entryFolder.c_str());
        RegCloseKey(key);
        return;
    }
    const std::wstring text = fromUtf8(update::versionText(version));
    status = RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status == ERROR_SUCCESS)
        logLineW(L"Web : The installed-programs entry now shows version %ls\n", text.c_str());
    else
        logLineW(L"Web : Can't write the installed-programs entry's version : %ls\n", systemMessage(status).c_str());
}

}  // namespace update
