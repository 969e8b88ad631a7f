/*
 * Wraps Win32 file calls so that each write is flushed to the disk before the function returns.
 * Files are opened with read sharing through a handle owner, data goes out in bounded chunks, and
 * each function reports only success or failure as a bool.
 */
#include "DurableFile.h"
#include "shared/Win32Kit.h"

#include <algorithm>

namespace update {

namespace {

// The file, shared for reading, closed on every way out.
kit::UniqueHandle openFile(const std::wstring& path, DWORD access, DWORD disposition) {
    return kit::UniqueHandle(
        CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool writeAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // Each call writes at most 1 MiB (1 << 20), which keeps the count within a DWORD; a 3 MiB
        // string takes at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        // A write that reports zero bytes would otherwise loop forever, so it counts as a failure.
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

bool writeFileDurably(const std::wstring& path, const std::string& bytes) {
    const kit::UniqueHandle file = openFile(path, GENERIC_WRITE, CREATE_ALWAYS);
    // Short-circuits: a failed open skips the write, and a failed write skips the flush.
    return file && writeAll(file.get(), bytes) && FlushFileBuffers(file.get());
}

bool appendFileDurably(const std::wstring& path, const std::string& bytes) {
    const kit::UniqueHandle file = openFile(path, GENERIC_WRITE, OPEN_ALWAYS);
    // A zero offset from FILE_END puts the pointer at the current end.
    LARGE_INTEGER end{};
    return file && SetFilePointerEx(file.get(), end, nullptr, FILE_END) && writeAll(file.get(), bytes) &&
           FlushFileBuffers(file.get());
}

bool flushFile(const std::wstring& path) {
    const kit::UniqueHandle file = openFile(path, GENERIC_WRITE, OPEN_EXISTING);
    return file && FlushFileBuffers(file.get());
}

bool replaceFileDurably(const std::wstring& source, const std::wstring& target) {
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool readWholeFile(const std::wstring& path, std::string& bytes) {
    const kit::UniqueHandle file = openFile(path, GENERIC_READ, OPEN_EXISTING);
    LARGE_INTEGER size{};
    // Files over 16 MiB (1 << 24) are refused, which also keeps the size within the DWORD that
    // ReadFile takes.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (1 << 24)) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file needs no read; otherwise a single ReadFile must return exactly the file's
    // size, so a short read fails.
    return bytes.empty() || (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

}  // namespace update
