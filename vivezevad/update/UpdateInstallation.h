// Installing a downloaded update in the program's folder. The archive
// ("update.rar", RAR5) is extracted whole into the folder "update" first; a
// damaged, cut-short or hostile archive stops there, before any installed
// file is touched. Then each extracted file takes its installed
// counterpart's place, which is renamed to a ".del" name first (a running
// program or loaded library can be renamed, not deleted) and recorded in
// "ToDelete.txt"; the next start deletes those. When a file cannot be put in
// place, every file replaced so far is put back.
//
// A crash or a power cut may end the installation at any moment: the
// extracted files are flushed, a journal ("UpdateJournal.txt", flushed)
// lists every planned step before the first rename, renames are written
// through, the program itself is replaced last, and the journal is marked
// committed once "Version.txt" holds the new version. The next start, before
// anything else, undoes an installation whose journal is not committed (or
// finishes it when every file was already in place); ".del" files are
// deleted only when no unfinished journal is left.
//
// Every step writes its "Web : " lines to the log and returns how it ended;
// it never shows anything to the user.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "UpdateJournalText.h"
#include "UpdateOutcome.h"

namespace update {

class UpdateInstallation {
public:
    explicit UpdateInstallation(const std::wstring& installDir);
    UpdateInstallation(const UpdateInstallation&) = delete;
    UpdateInstallation& operator=(const UpdateInstallation&) = delete;

    // The installed version ("Version.txt"); 0 when it cannot be read.
    float installedVersion() const;
    // Where the download goes.
    std::wstring archivePath() const { return pathOf(archiveName_); }

    // Undoes (or finishes) an installation that ended before its journal was
    // committed: `unrecovered` when one is left that could not be undone (the
    // installed files must then not be touched), `versionNotWritten` when
    // finishing it could not write "Version.txt".
    UpdateResult recoverInterruptedUpdate();
    void deletePendingFiles() const;

    // The downloaded archive installed, "Version.txt" written and the
    // journal committed.
    UpdateResult installDownloadedUpdate(float version);
    // The archive extracted and its files put in place; the download and the
    // extracted files go, whatever happens.
    UpdateResult installArchive();
    // Puts the extracted files in place (all of them, or none).
    UpdateResult installExtractedFiles();
    // The archive and the extracted files deleted.
    void discardDownload() const;

    // Called after every step of an installation that a power cut could
    // separate from the next one (the journal written, each rename, the
    // version written, the commit): tests end the process there.
    void setStepObserver(std::function<void()> observer) { stepObserver_ = std::move(observer); }

private:
    // One file put in place by the installation, and how to take it back.
    struct Replacement {
        std::wstring target;                    // the installed file's path
        std::wstring movedAside;                // its ".del" name; empty for a new file
        bool placed = false;                    // the new file is at `target`
        std::vector<std::wstring> madeFolders;  // folders made for a new file, outermost first
    };
    class DeleteList;

    std::wstring pathOf(const wchar_t* name) const { return installDir_ + name; }
    void stepDone() const {
        if (stepObserver_) stepObserver_();
    }
    UpdateResult putExtractedFilesInPlace();
    UpdateResult extractArchive();
    bool replaceInstalledFiles(const std::wstring& folder, DeleteList& list, std::vector<Replacement>& done);
    bool replaceFile(const std::wstring& newPath, DeleteList& list, std::vector<Replacement>& done);
    void undoReplacements(std::vector<Replacement>& done) const;
    bool planReplacements(const std::vector<std::wstring>& files, Journal& plan) const;
    UpdateResult writeVersionFile(float version);
    bool writeJournal(const Journal& plan);
    // Marks the installation finished and removes its journal.
    void commitInstallation();
    bool isPlaced(const JournalEntry& entry) const;
    UpdateResult finishInterruptedUpdate(const Journal& journal);
    bool discardNewFile(const std::wstring& target) const;
    bool undoInterruptedUpdate(const Journal& journal);
    // Lists the files the installation added for the uninstaller and shows
    // its version in the installer's entry of the installed programs.
    void recordInstalledUpdate(const std::vector<std::string>& added, float version);
    void recordAddedFiles(const std::vector<std::string>& added);
    void recordVersionInUninstallEntry(float version);

    std::wstring installDir_;  // without a trailing separator
    const wchar_t* archiveName_ = L"\\update.rar";
    const wchar_t* extractName_ = L"\\update";
    const wchar_t* versionName_ = L"\\Version.txt";
    const wchar_t* deleteListName_ = L"\\ToDelete.txt";
    const wchar_t* journalName_ = L"\\UpdateJournal.txt";
    const wchar_t* addedListName_ = L"\\UpdateAdded.txt";
    float installingVersion_ = 0;              // the version an installation writes in its journal
    std::vector<std::string> installingAdds_;  // the files it adds, from its journal
    std::function<void()> stepObserver_;
};

}  // namespace update
