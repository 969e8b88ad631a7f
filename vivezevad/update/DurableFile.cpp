#include "DurableFile.h"

#include <algorithm>

namespace update {

namespace {

// The file handle, closed on every way out.
class FileHandle {
public:
    FileHandle(const std::wstring& path, DWORD access, DWORD disposition)
        : handle_(CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                              nullptr)) {}
    ~FileHandle() {
        if (valid()) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool writeAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

bool writeFileDurably(const std::wstring& path, const std::string& bytes) {
    FileHandle file(path, GENERIC_WRITE, CREATE_ALWAYS);
    return file.valid() && writeAll(file.get(), bytes) && FlushFileBuffers(file.get());
}

bool appendFileDurably(const std::wstring& path, const std::string& bytes) {
    FileHandle file(path, GENERIC_WRITE, OPEN_ALWAYS);
    LARGE_INTEGER end{};
    return file.valid() && SetFilePointerEx(file.get(), end, nullptr, FILE_END) && writeAll(file.get(), bytes) &&
           FlushFileBuffers(file.get());
}

bool flushFile(const std::wstring& path) {
    FileHandle file(path, GENERIC_WRITE, OPEN_EXISTING);
    return file.valid() && FlushFileBuffers(file.get());
}

bool replaceFileDurably(const std::wstring& source, const std::wstring& target) {
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool readWholeFile(const std::wstring& path, std::string& bytes) {
    FileHandle file(path, GENERIC_READ, OPEN_EXISTING);
    LARGE_INTEGER size{};
    if (!file.valid() || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (1 << 24)) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes.empty() || (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

}  // namespace update
