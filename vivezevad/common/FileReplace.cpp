#include "FileReplace.h"

#include <algorithm>
#include <new>

namespace {

bool writeAll(HANDLE file, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 20));
        if (!WriteFile(file, content.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

std::wstring temporaryFileFor(const std::wstring& path) {
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
}

FileReplaceResult replaceFileWhole(const std::wstring& path, const std::string& content) {
    // A read-only file stays as it is (the move below would refuse it on
    // Windows, but not everywhere).
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FileReplaceResult::ReadOnly;
    }
    const std::wstring temp = temporaryFileFor(path);
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileReplaceResult::TemporaryFailed;
    bool complete = writeAll(file, content) && FlushFileBuffers(file);
    DWORD error = complete ? ERROR_SUCCESS : GetLastError();
    complete = CloseHandle(file) && complete;
    FileReplaceResult result = FileReplaceResult::TemporaryFailed;
    if (complete) {
        if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return FileReplaceResult::Replaced;
        error = GetLastError();
        result = FileReplaceResult::MoveFailed;
    }
    DeleteFileW(temp.c_str());
    SetLastError(error);
    return result;
}

FileReadResult readFileWhole(const std::wstring& path, std::string& content, long long maxBytes) {
    content.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileReadResult::Missing
                                                                               : FileReadResult::Failed;
    }
    FileReadResult result = FileReadResult::Failed;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart <= maxBytes) {
        try {
            content.resize(static_cast<size_t>(size.QuadPart));
            DWORD got = 0;
            if (content.empty() || (ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr) &&
                                    got == content.size()))
                result = FileReadResult::Read;
        } catch (const std::bad_alloc&) {
        }
    }
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (result != FileReadResult::Read) content.clear();
    SetLastError(error);
    return result;
}
