/*
 * Builds Windows paths into the packaged release from build-time macros, and reads or writes a
 * whole file through a Win32 handle.
 */
#include "PackagePaths.h"

#include <windows.h>

#include <cstring>
#include "shared/Win32Kit.h"

namespace {

// Copies each byte into one wide character, so only ASCII text comes through unchanged.
std::wstring widen(const char* text) { return std::wstring(text, text + std::strlen(text)); }

}  // namespace

std::wstring packageFolder() {
    // For example, "/build/pkg" becomes "Z:\build\pkg\" once slashes are flipped and the backslash
    // appended.
    std::wstring path = L"Z:" + widen(TALONIX_PACKAGE_DIR);
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return path + L"\\";
}

std::wstring installerPath() { return packageFolder() + L"Talonix-Vivezevad-" + repositoryVersion() + L"-setup.exe"; }

std::wstring repositoryVersion() { return widen(TALONIX_VERSION); }

std::string readBytes(const std::wstring& path) {
    const kit::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    // A file that cannot be opened gives "", the same as an empty file.
    if (!file) return {};
    std::string bytes(GetFileSize(file.get(), nullptr), '\0');
    DWORD n = 0;
    ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    // Trims to the count actually read.
    bytes.resize(n);
    return bytes;
}

void writeBytes(const std::wstring& path, const std::string& bytes) {
    // CREATE_ALWAYS replaces any existing file's contents.
    const kit::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD n = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
}
