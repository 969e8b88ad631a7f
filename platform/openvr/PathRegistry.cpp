/*
 * Finds the VR runtime's install folder from the environment and the path registry file.
 * findRuntime checks VR_OVERRIDE, VR_CONFIG_PATH and VR_LOG_PATH. Unless all three are set, it
 * reads and parses the registry file named by pathRegistryFile. It then takes VR_OVERRIDE or the
 * registry's first "runtime" entry, trims trailing separators and requires that folder to exist.
 * Each failure is reported through RuntimeLocation::error rather than thrown.
 */
#include "PathRegistry.h"

#include <windows.h>
#include <shlobj.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "shared/Win32Kit.h"

namespace openvr_client {

namespace {

// The file is a few hundred bytes; anything much larger is not ours to parse.
constexpr DWORD kMaxRegistryBytes = 1 << 20;

std::optional<std::wstring> environment(const wchar_t* name) {
    // A MAX_PATH buffer covers most values in one call. Longer ones take a second call sized by
    // the first.
    wchar_t small[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(name, small, MAX_PATH);
    if (n == 0) return std::nullopt;
    // When the value fits, the call returns its length without the zero. When it does not fit, the
    // call returns the size needed including the zero. So a 300-unit value returns 301 here.
    if (n < MAX_PATH) return std::wstring(small, n);
    std::wstring value(n, L'\0');
    DWORD written = GetEnvironmentVariableW(name, value.data(), n);
    // In the 300-unit example the second call returns 300. A result of 0, or one at least n, means
    // the variable changed between the calls, and that counts as unset.
    if (written == 0 || written >= n) return std::nullopt;
    value.resize(written);
    return value;
}

std::optional<std::string> readSmallFile(const std::wstring& path) {
    const kit::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A missing or unopenable file gives nullopt. findRuntime turns that into
    // PathRegistryNotFound.
    if (!file) return std::nullopt;
    std::optional<std::string> result;
    LARGE_INTEGER size{};
    // Files over 1 MiB, or whose size cannot be read, give nullopt as well.
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart <= kMaxRegistryBytes) {
        std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
        DWORD got = 0;
        // An empty file skips ReadFile and yields an empty string, which then fails to parse as
        // JSON.
        if (bytes.empty() || ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
            bytes.resize(got);
            result = std::move(bytes);
        }
    }
    return result;
}

std::wstring withoutTrailingSeparators(std::wstring path) {
    // "C:\rt\\" becomes "C:\rt". "C:\" stays as it is because a root separator follows a colon. A
    // single character is never trimmed.
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && path[path.size() - 2] != L':') {
        path.pop_back();
    }
    return path;
}

// The first entry of the registry's "runtime" array; empty when absent or malformed.
std::wstring firstRuntimeEntry(const nlohmann::json& registry) {
    // Any shape other than an object with a non-empty "runtime" array whose first item is a string
    // yields empty. findRuntime reports empty as InstallationNotFound.
    if (!registry.is_object()) return {};
    auto it = registry.find("runtime");
    if (it == registry.end() || !it->is_array() || it->empty()) return {};
    const nlohmann::json& first = it->front();
    if (!first.is_string()) return {};
    return kit::wideFromStrictUtf8(first.get_ref<const std::string&>());
}

}  // namespace

bool isDirectory(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A missing path fails both this test and isFile.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring pathRegistryFile() {
    if (auto file = environment(L"VR_PATHREG_OVERRIDE")) return *file;
    wchar_t folder[MAX_PATH] = {};
    // An empty result here makes findRuntime skip reading and report PathRegistryNotFound.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
    return std::wstring(folder) + L"\\openvr\\openvrpaths.vrpath";
}

RuntimeLocation findRuntime() {
    RuntimeLocation location;
    auto runtimeOverride = environment(L"VR_OVERRIDE");
    // Only with all three variables set does the registry file become optional.
    bool allOverridden = runtimeOverride && environment(L"VR_CONFIG_PATH") && environment(L"VR_LOG_PATH");

    std::wstring runtime;
    if (!allOverridden) {
        std::wstring file = pathRegistryFile();
        // The registry must read and parse even when VR_OVERRIDE alone will supply the folder.
        auto text = file.empty() ? std::nullopt : readSmallFile(file);
        if (!text) {
            location.error = vr::VRInitError_Init_PathRegistryNotFound;
            return location;
        }
        // Editors on Windows like to start UTF-8 files with a byte order mark.
        if (text->size() >= 3 && text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
        nlohmann::json registry = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
        if (registry.is_discarded()) {
            location.error = vr::VRInitError_Init_PathRegistryNotFound;
            return location;
        }
        // A parsed registry without a usable entry leaves runtime empty.
        if (!runtimeOverride) runtime = firstRuntimeEntry(registry);
    }
    // VR_OVERRIDE wins over the registry entry.
    if (runtimeOverride) runtime = *runtimeOverride;

    runtime = withoutTrailingSeparators(std::move(runtime));
    // A path that exists but is a file also fails here.
    if (runtime.empty() || !isDirectory(runtime)) {
        location.error = vr::VRInitError_Init_InstallationNotFound;
        return location;
    }
    location.runtimeFolder = std::move(runtime);
    return location;
}

}  // namespace openvr_client
