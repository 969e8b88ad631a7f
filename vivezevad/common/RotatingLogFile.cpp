/*
 * Keeps a numbered series of log files. open makes the folders and calls startFile, which closes
 * the current handle, shifts the older generations and creates a fresh generation 0. write counts
 * bytes and starts a new file when the next piece would pass the size limit. writeUnqueued appends
 * without touching that count.
 */
#include "RotatingLogFile.h"

#include <shlobj.h>

RotatingLogFile::RotatingLogFile(std::wstring folder, std::wstring baseName, Limits limits)
    : folder_(std::move(folder)), baseName_(std::move(baseName)), limits_(limits) {}

std::wstring RotatingLogFile::fileName(int generation) const {
    // With base "Vivezevad", generation 0 gives "<folder>\Vivezevad.log" and generation 2 gives
    // "<folder>\Vivezevad.2.log".
    return folder_ + L"\\" + baseName_ + (generation == 0 ? L"" : L"." + std::to_wstring(generation)) + L".log";
}

bool RotatingLogFile::open() {
    // The parent first: "Talonix Vivezevad" may not exist yet either.
    const size_t parent = folder_.find_last_of(L'\\');
    // parent > 2 skips a drive root such as "C:\Logs", where the backslash sits at index 2.
    // Failure here is ignored; the next call reports it.
    if (parent != std::wstring::npos && parent > 2) CreateDirectoryW(folder_.substr(0, parent).c_str(), nullptr);
    if (!CreateDirectoryW(folder_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    return startFile();
}

void RotatingLogFile::shiftOlderFiles() {
    // The oldest goes; each other one moves down a place.
    DeleteFileW(fileName(limits_.keptFiles - 1).c_str());
    for (int generation = limits_.keptFiles - 2; generation >= 0; --generation)
        MoveFileExW(fileName(generation).c_str(), fileName(generation + 1).c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool RotatingLogFile::startFile() {
    // The handle is closed first, so generation 0 can be moved.
    file_.reset();
    shiftOlderFiles();
    // Shared for reading and deleting: a user may open or remove it while the program runs.
    file_.reset(CreateFileW(fileName(0).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    written_ = 0;
    return static_cast<bool>(file_);
}

void RotatingLogFile::write(std::string_view bytes) {
    if (!file_) return;
    // written_ > 0 lets a piece larger than the limit go into a fresh file instead of rotating
    // again and again. If the new file cannot be made, file_ stays empty and later writes do
    // nothing.
    if (written_ > 0 && written_ + bytes.size() > limits_.maxFileBytes && !startFile()) return;
    while (!bytes.empty()) {
        DWORD done = 0;
        if (!WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) || done == 0)
            return;
        written_ += done;
        bytes.remove_prefix(done);
    }
}

void RotatingLogFile::writeUnqueued(std::string_view bytes) const {
    DWORD done = 0;
    // One WriteFile; a partial write is not retried, and written_ is not updated.
    if (file_) WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

std::wstring companionLogFolder() {
    wchar_t appData[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return {};
    return std::wstring(appData) + L"\\Talonix Vivezevad\\Logs";
}
