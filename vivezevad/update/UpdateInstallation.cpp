// Installing a downloaded update: extraction, file replacement, the list of
// replaced files deleted at the next start, and the version file.
#include <windows.h>

#include <algorithm>
#include <bit7z/bit7z.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "../common/Log.h"
#include "shared/Win32Kit.h"
#include "../common/SystemText.h"
#include "AddedFilesText.h"
#include "DurableFile.h"
#include "UpdateInstallation.h"
#include "VersionText.h"

namespace {

// Written through: a rename is on the disk before the next one begins.
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
// Replaced last: until it is, the old program is whole and can undo the rest.
constexpr wchar_t kProgramName[] = L"Talonix Vivezevad.exe";

// An unforeseen failure of a step (an exception) as its result.
template <typename Step>
update::UpdateResult guarded(const Step& step) {
    try {
        return step();
    } catch (const std::exception& e) {
        return {update::UpdateOutcome::failedUnexpectedly, e.what()};
    } catch (...) {
        return {update::UpdateOutcome::failedUnexpectedly, ""};
    }
}

void logSystemError(DWORD code) { logLineW(L"Web : Error during update : %ls\n", systemMessage(code).c_str()); }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool endsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() &&
           CompareStringOrdinal(text.c_str() + text.size() - end.size(), static_cast<int>(end.size()), end.c_str(),
                                static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

bool startsWith(const std::wstring& text, const std::wstring& start) {
    return text.size() >= start.size() &&
           CompareStringOrdinal(text.c_str(), static_cast<int>(start.size()), start.c_str(),
                                static_cast<int>(start.size()), TRUE) == CSTR_EQUAL;
}

// Whether some component of the path is "..", between separators of either
// kind: Windows takes "/" for "\" too, so "a/../b" climbs as "a\..\b" does.
bool climbsUp(const std::wstring& path) {
    size_t start = 0;
    for (;;) {
        const size_t end = path.find_first_of(L"\\/", start);
        if (path.compare(start, (end == std::wstring::npos ? path.size() : end) - start, L"..") == 0) return true;
        if (end == std::wstring::npos) return false;
        start = end + 1;
    }
}

void removeFolder(const std::wstring& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A folder's files, then its sub-folders, each in name order: the same
// archive installs in the same order on every file system.
void listFolder(const std::wstring& folder, std::vector<std::wstring>& files, std::vector<std::wstring>& folders) {
    WIN32_FIND_DATAW found;
    const kit::UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search)
        throw std::runtime_error("the extracted update cannot be read (error " + std::to_string(GetLastError()) + ")");
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? folders : files).push_back(folder + L"\\" + name);
    } while (FindNextFileW(search.get(), &found));
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
}

// Every file under `folder`: a folder's files, then its sub-folders'.
void collectFiles(const std::wstring& folder, std::vector<std::wstring>& all) {
    std::vector<std::wstring> files, folders;
    listFolder(folder, files, folders);
    all.insert(all.end(), files.begin(), files.end());
    for (const std::wstring& sub : folders) collectFiles(sub, all);
}

// The extracted files reach the disk before any installed file is renamed:
// after a power cut, a file put in place is whole.
void flushExtractedFiles(const std::wstring& folder) {
    std::vector<std::wstring> files;
    collectFiles(folder, files);
    for (const std::wstring& file : files)
        if (!update::flushFile(file))
            throw std::runtime_error("the extracted update cannot be flushed (error " + std::to_string(GetLastError()) +
                                     ")");
}

}  // namespace

namespace update {

UpdateInstallation::UpdateInstallation(const std::wstring& folder) : installDir_(extendedLengthFolder(folder)) {}

float UpdateInstallation::installedVersion() const {
    FILE* file = _wfopen(pathOf(versionName_).c_str(), L"r");
    if (!file) return 0;
    char word[64] = "";
    const int read = fscanf(file, "%63s", word);
    fclose(file);
    return read == 1 ? versionFromText(word) : 0;
}

// "ToDelete.txt": the ".del" files to delete at the next start, one full
// path a line (UTF-8). New lines are appended as files are moved aside, so
// that a crash in between still leaves them listed; an installation that
// is undone takes its lines back.
class UpdateInstallation::DeleteList {
public:
    explicit DeleteList(const std::wstring& path) : path_(path) {
        file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        existed_ = GetLastError() == ERROR_ALREADY_EXISTS;
        if (file_) GetFileSizeEx(file_.get(), &startSize_);
    }
    ~DeleteList() { close(); }
    DeleteList(const DeleteList&) = delete;
    DeleteList& operator=(const DeleteList&) = delete;

    bool isOpen() const { return static_cast<bool>(file_); }
    void add(const std::wstring& path) {
        if (!isOpen()) return;
        const std::string line = toUtf8(path) + "\n";
        LARGE_INTEGER end{};
        SetFilePointerEx(file_.get(), end, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    void takeBack() {
        if (!isOpen()) return;
        if (!existed_) {
            close();
            DeleteFileW(path_.c_str());
            return;
        }
        SetFilePointerEx(file_.get(), startSize_, nullptr, FILE_BEGIN);
        SetEndOfFile(file_.get());
    }
    void close() {
        if (isOpen()) FlushFileBuffers(file_.get());  // listed before the installation is committed
        file_.reset();
    }

private:
    std::wstring path_;
    kit::UniqueHandle file_;
    bool existed_ = false;
    LARGE_INTEGER startSize_{};
};

// Deletes the ".del" files that the last update moved aside. Only such
// files of this install folder: the list is a file anyone can edit. A file
// that cannot be deleted yet stays listed for the next start.
void UpdateInstallation::deletePendingFiles() const {
    const std::wstring listPath = pathOf(deleteListName_);
    std::ifstream list(std::filesystem::path(listPath), std::ios::binary);
    if (!list) return;
    std::vector<std::wstring> kept;
    std::string line;
    while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::wstring path = fromUtf8(line);
        if (!startsWith(path, installDir_ + L"\\") || !endsWith(path, L".del") || climbsUp(path)) {
            logLineW(L"Web : Not deleting %ls : not a replaced file of this installation\n", path.c_str());
            continue;
        }
        if (DeleteFileW(path.c_str())) {
            logLineW(L"Web : Deleted %ls\n", path.c_str());
        } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            logLineW(L"Web : Can't delete %ls yet : %ls\n", path.c_str(), systemMessage(error).c_str());
            kept.push_back(path);
        }
    }
    list.close();
    DeleteFileW(listPath.c_str());
    if (kept.empty()) return;
    DeleteList again(listPath);
    for (const std::wstring& path : kept) again.add(path);
}

UpdateResult UpdateInstallation::installDownloadedUpdate(float version) {
    installingVersion_ = version;
    const UpdateResult installed = installArchive();
    if (installed.outcome == UpdateOutcome::failedUnexpectedly) return installed;  // told as an update error
    if (!installed.ok()) {
        logLine("Web : Update failed to update\n");
        return installed;
    }
    logLine("Web : Update installed successfully\n");
    UpdateResult written = writeVersionFile(version);
    if (!written.ok()) return written;  // uncommitted: the next start writes the version again
    recordInstalledUpdate(installingAdds_, version);
    commitInstallation();
    return {};
}

UpdateResult UpdateInstallation::installArchive() {
    return guarded([&] {
        // Whatever happens, the download and the extracted files go: on
        // success they were used, on failure they are of no use.
        struct Tidy {
            const UpdateInstallation& installation;
            ~Tidy() { installation.discardDownload(); }
        } tidy{*this};

        const UpdateResult extracted = extractArchive();
        return extracted.ok() ? installExtractedFiles() : extracted;
    });
}

UpdateResult UpdateInstallation::installExtractedFiles() {
    return guarded([&] { return putExtractedFilesInPlace(); });
}

UpdateResult UpdateInstallation::putExtractedFilesInPlace() {
    DeleteList list(pathOf(deleteListName_));
    if (!list.isOpen())
        logLineW(L"Web : Can't open %ls : the replaced files will stay as .del files\n",
                 pathOf(deleteListName_).c_str());
    std::vector<Replacement> done;
    bool replaced = false;
    try {
        replaced = replaceInstalledFiles(pathOf(extractName_) + L"\\", list, done);
    } catch (...) {
        undoReplacements(done);
        list.takeBack();
        DeleteFileW(pathOf(journalName_).c_str());
        throw;
    }
    if (!replaced) {
        undoReplacements(done);
        list.takeBack();
        DeleteFileW(pathOf(journalName_).c_str());
        return {UpdateOutcome::notReplaced, "a file could not be put in place : the replaced files are back"};
    }
    return {};
}

UpdateResult UpdateInstallation::extractArchive() {
    // The library by its full path: never another 7z.dll from the search path.
    bit7z::Bit7zLibrary library(pathOf(L"\\7z.dll"));
    bit7z::BitExtractor extractor(library, bit7z::BitFormat::Rar5);
    const std::wstring archive = pathOf(archiveName_);
    const std::wstring output = pathOf(extractName_);
    removeFolder(output);  // left by an update that stopped half-way: none of it may be installed
    try {
        std::filesystem::create_directory(output);
        extractor.extract(archive, output);
        flushExtractedFiles(output);
    } catch (const bit7z::BitException& e) {
        logLine("Web : Bit Exception during update uncompressing : %d\n", e.code().value());
        logLine("Web : %s\n", e.what());
        return {UpdateOutcome::notExtracted, e.what()};
    }
    return {};
}

bool UpdateInstallation::replaceInstalledFiles(const std::wstring& folder, DeleteList& list,
                                               std::vector<Replacement>& done) {
    std::wstring trimmed = folder;
    if (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
    std::vector<std::wstring> files;
    collectFiles(trimmed, files);
    const size_t relativeStart = pathOf(extractName_).size() + 1;
    std::stable_partition(files.begin(), files.end(), [&](const std::wstring& file) {
        return CompareStringOrdinal(file.c_str() + relativeStart, -1, kProgramName, -1, TRUE) != CSTR_EQUAL;
    });
    update::Journal plan;
    plan.version = installingVersion_;
    if (!planReplacements(files, plan) || !writeJournal(plan)) return false;
    installingAdds_ = update::addedFiles(plan);
    for (const std::wstring& file : files)
        if (!replaceFile(file, list, done)) return false;
    return true;
}

// Each file's step: a replacement when an installed file is there, else an
// addition after the folders it lacks. A ".del" left beside a file to
// replace would pass for this installation's after a crash: it goes first.
bool UpdateInstallation::planReplacements(const std::vector<std::wstring>& files, update::Journal& plan) const {
    const size_t relativeStart = pathOf(extractName_).size() + 1;
    std::vector<std::wstring> plannedFolders;
    for (const std::wstring& file : files) {
        const std::wstring relative = file.substr(relativeStart);
        const std::wstring target = installDir_ + L"\\" + relative;
        if (exists(target)) {
            const std::wstring old = target + L".del";
            if (exists(old) && !DeleteFileW(old.c_str())) {
                logLineW(L"Web : Can't delete %ls left by an earlier update : %ls\n", old.c_str(),
                         systemMessage(GetLastError()).c_str());
                return false;
            }
            plan.entries.push_back({update::JournalStep::replace, toUtf8(relative)});
            continue;
        }
        for (size_t cut = 0; (cut = relative.find(L'\\', cut)) != std::wstring::npos; ++cut) {
            const std::wstring folder = relative.substr(0, cut);
            if (exists(installDir_ + L"\\" + folder) ||
                std::find(plannedFolders.begin(), plannedFolders.end(), folder) != plannedFolders.end())
                continue;
            plannedFolders.push_back(folder);
            plan.entries.push_back({update::JournalStep::folder, toUtf8(folder)});
        }
        plan.entries.push_back({update::JournalStep::add, toUtf8(relative)});
    }
    return true;
}

bool UpdateInstallation::replaceFile(const std::wstring& newPath, DeleteList& list, std::vector<Replacement>& done) {
    const std::wstring extracted = pathOf(extractName_) + L"\\";
    const std::wstring relative = newPath.substr(extracted.size());
    Replacement step;
    step.target = installDir_ + L"\\" + relative;
    const std::wstring old = step.target + L".del";

    if (exists(step.target)) {
        if (!MoveFileExW(step.target.c_str(), old.c_str(), kMoveFlags)) {
            logSystemError(GetLastError());
            return false;  // never overwritten without its ".del" to come back to
        }
        step.movedAside = old;
        list.add(old);
        logLineW(L"Web : Successfully renamed %ls to %ls for mark to delete\n", step.target.c_str(), old.c_str());
        stepDone();
    } else {
        logLineW(L"Web : %ls is new to this installation\n", step.target.c_str());
        // Its folders, outermost first, as far as they are missing.
        for (size_t cut = installDir_.size() + 1; (cut = step.target.find(L'\\', cut)) != std::wstring::npos; ++cut) {
            const std::wstring folder = step.target.substr(0, cut);
            if (exists(folder)) continue;
            if (!CreateDirectoryW(folder.c_str(), nullptr)) {
                logSystemError(GetLastError());
                done.push_back(step);
                return false;
            }
            step.madeFolders.push_back(folder);
        }
    }
    done.push_back(step);
    if (!MoveFileExW(newPath.c_str(), step.target.c_str(), kMoveFlags)) {
        logSystemError(GetLastError());
        return false;
    }
    done.back().placed = true;
    logLineW(L"Web : Successfully renamed %ls to %ls to replace old file\n", newPath.c_str(), step.target.c_str());
    stepDone();
    return true;
}

// Puts the installed files back as they were, the last replaced first.
void UpdateInstallation::undoReplacements(std::vector<Replacement>& done) const {
    for (auto step = done.rbegin(); step != done.rend(); ++step) {
        if (!step->movedAside.empty()) {
            if (MoveFileExW(step->movedAside.c_str(), step->target.c_str(), kMoveFlags))
                logLineW(L"Web : Restored %ls\n", step->target.c_str());
            else
                logLineW(L"Web : Can't restore %ls : %ls\n", step->target.c_str(),
                         systemMessage(GetLastError()).c_str());
        } else if (step->placed) {
            DeleteFileW(step->target.c_str());
            logLineW(L"Web : Removed the new file %ls\n", step->target.c_str());
        }
        for (auto folder = step->madeFolders.rbegin(); folder != step->madeFolders.rend(); ++folder)
            RemoveDirectoryW(folder->c_str());
    }
    done.clear();
}

// Written beside and renamed over the old one: a power cut leaves one whole
// "Version.txt", old or new.
UpdateResult UpdateInstallation::writeVersionFile(float version) {
    const std::wstring path = pathOf(versionName_);
    const std::wstring written = path + L".new";
    if (update::writeFileDurably(written, update::versionText(version)) && update::replaceFileDurably(written, path)) {
        stepDone();
        logLine("Web : Update identifier updated successfully\n");
        return {};
    }
    const std::string problem = "\"Version.txt\" could not be written : " + toUtf8(systemMessage(GetLastError()));
    DeleteFileW(written.c_str());
    logLine("Web : Update identifier failed to update\n");
    return {UpdateOutcome::versionNotWritten, problem};
}

void UpdateInstallation::discardDownload() const {
    DeleteFileW(pathOf(archiveName_).c_str());
    removeFolder(pathOf(extractName_));
}

}  // namespace update
