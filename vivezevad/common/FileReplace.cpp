/*
 * Replaces a file whole by way of a temporary file beside it, and reads a small file whole under a
 * size cap. replaceFileWhole names the temporary file with temporaryFileFor, fills it through
 * writeAll, flushes and closes it, and only then moves it over the target. Any failure deletes the
 * temporary file and restores the first error code. readFileWhole works on its own.
 */
#include "FileReplace.h"

#include <algorithm>
#include <new>

#include "shared/Win32Kit.h"

namespace {

bool writeAll(HANDLE file, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        DWORD written = 0;
        // Pieces of at most 1 MiB keep the DWORD cast exact: 3.5 MiB of content goes out as 1, 1,
        // 1 and 0.5 MiB.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 20));
        // A write that reports zero bytes counts as failure, so the loop cannot spin forever.
        if (!WriteFile(file, content.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

std::wstring temporaryFileFor(const std::wstring& path) {
    // For example "C:\a\s.json" in process 1234 becomes "C:\a\s.json.1234.tmp", in the same
    // folder, so the move is a rename.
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
    kit::UniqueHandle file(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return FileReplaceResult::TemporaryFailed;
    bool complete = writeAll(file.get(), content) && FlushFileBuffers(file.get());
    // The error is taken before close, which may overwrite it.
    DWORD error = complete ? ERROR_SUCCESS : GetLastError();
    // close runs even after a failed write; a failing close also fails the replacement.
    complete = file.close() && complete;
    FileReplaceResult result = FileReplaceResult::TemporaryFailed;
    if (complete) {
        if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return FileReplaceResult::Replaced;
        error = GetLastError();
        result = FileReplaceResult::MoveFailed;
    }
    // DeleteFileW may change the last error, so the saved one is set again after it.
    DeleteFileW(temp.c_str());
    SetLastError(error);
    return result;
}

FileReadResult readFileWhole(const std::wstring& path, std::string& content, long long maxBytes) {
    content.clear();
    const kit::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileReadResult::Missing
                                                                              : FileReadResult::Failed;
    }
    FileReadResult result = FileReadResult::Failed;
    LARGE_INTEGER size{};
    // A file over maxBytes, or one whose size is unknown, gives Failed rather than Missing.
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart <= maxBytes) {
        try {
            content.resize(static_cast<size_t>(size.QuadPart));
            DWORD got = 0;
            // An empty file needs no read; otherwise one ReadFile must return every byte, and a
            // short read is Failed.
            if (content.empty() ||
                (ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &got, nullptr) &&
                 got == content.size()))
                result = FileReadResult::Read;
        } catch (const std::bad_alloc&) {
        }
    }
    // Also covers a failed allocation, so content is never left partly filled.
    if (result != FileReadResult::Read) content.clear();
    return result;
}
