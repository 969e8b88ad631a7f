/*
 * Converts between UTF-16 and UTF-8, turns system error codes into text, and finds the running
 * program's path and folder. programFilePath relies on keepProgramFilesIn having stored, at
 * start-up, the extended-length form of the files' folder. While nothing is stored, names stay
 * relative to the working directory.
 */
#include "SystemText.h"

#include <windows.h>

std::string toUtf8(const std::wstring& text) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // A size of zero means either empty input or a failed conversion; both give an empty result
    // without the second call.
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::wstring systemErrorText(unsigned long code) {
    wchar_t* message = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // FormatMessageW allocated the text itself because of FORMAT_MESSAGE_ALLOCATE_BUFFER, so it is
    // released with LocalFree once copied.
    std::wstring text = message ? message : L"";
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
}

std::wstring systemMessage(unsigned long code) {
    const std::wstring text = systemErrorText(code);
    return text.empty() ? L"error " + std::to_wstring(code) : text;
}

std::wstring programFolder() {
    const std::wstring path = programPath();
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring extendedLengthFolder(const std::wstring& folder) {
    constexpr size_t kLongestFileBeneath = 64;
    // Example: a folder of 200 units needs 264 with a file beneath it, which reaches MAX_PATH
    // (260), so it gets the prefix. A folder of 150 units is returned as given.
    if (folder.size() + kLongestFileBeneath < MAX_PATH || folder.rfind(L"\\\\?\\", 0) == 0) return folder;
    std::wstring path = folder;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (path.size() >= 2 && path[1] == L':') return L"\\\\?\\" + path;
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return folder;  // relative: no extended form exists
}

namespace {
std::wstring filesFolder;  // set once at start-up, before any other thread
}  // namespace

void keepProgramFilesIn(const std::wstring& folder) { filesFolder = extendedLengthFolder(folder); }

std::wstring programFilePath(const wchar_t* name) {
    return filesFolder.empty() ? std::wstring(name) : filesFolder + L"\\" + name;
}

std::wstring programPath() {
    // Grown until the whole path fits: a program folder may be far longer
    // than MAX_PATH.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A buffer that is too short yields a truncated path with n equal to the buffer size. The
        // buffer then doubles (260, 520, … 33280), and the function gives up once the buffer has
        // reached 32768 units or more.
        if (n < path.size()) return path.substr(0, n);
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}
