/*
 * File helpers for the tests. They make scratch folder names under Z:\tmp that are kept apart by
 * process id, a performance-counter reading and a counter. They also check that a file exists,
 * convert wide text to UTF-8, escape backslashes for JSON strings and delete a folder tree.
 */
#include "Files.h"

#include <windows.h>

std::wstring hostScratchFolder(const std::wstring& stem) {
    // InterlockedIncrement keeps two calls that read the same counter value on different threads
    // from sharing a name.
    static LONG made = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return L"Z:\\tmp\\" + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(now.QuadPart) +
           L"-" + std::to_wstring(InterlockedIncrement(&made));
}

bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string utf8(const std::wstring& text) {
    // n counts the terminating null, so the string gets n - 1 bytes, and a failed call (n = 0)
    // yields an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string jsonPath(const std::wstring& path) {
    std::string out;
    for (char c : utf8(path)) {
        out += c;
        // Only backslashes are doubled, so C:\a becomes C:\\a.
        if (c == '\\') out += '\\';
    }
    return out;
}

void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            // Subfolders are emptied recursively first, because RemoveDirectoryW removes only
            // empty folders. Failures are ignored.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}
