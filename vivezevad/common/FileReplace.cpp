#include "FileReplace.h"

#include <algorithm>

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
