// The online update. At start-up, before the main window exists, the
// updater compares the installed version ("Version.txt") with the version
// text on the update server and, when the user agrees, downloads the update
// archive, installs it over the running program and ends the process so that
// the user starts the new version. Every step writes a "Web : " line to the
// log; what the user must know is told in message boxes without an owner.
//
// Installing: the archive ("update.rar", RAR5) is extracted whole into the
// folder "update" first; a damaged, cut-short or hostile archive stops
// there, before any installed file is touched. Then each extracted file
// takes its installed counterpart's place, which is renamed to a ".del" name
// first (a running program or loaded library can be renamed, not deleted)
// and recorded in "ToDelete.txt"; the next start deletes those. When a file
// cannot be put in place, every file replaced so far is put back.
//
// A crash or a power cut may end the installation at any moment: the
// extracted files are flushed, a journal ("UpdateJournal.txt", flushed)
// lists every planned step before the first rename, renames are written
// through, the program itself is replaced last, and the journal is marked
// committed once "Version.txt" holds the new version. The next start, before
// anything else, undoes an installation whose journal is not committed (or
// finishes it when every file was already in place); ".del" files are
// deleted only when no unfinished journal is left.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UpdateJournalText.h"
#include "UpdateTransfer.h"

class OnlineUpdater {
public:
    // Shows a message box (text, title, MB_* type) and returns the button.
    using ShowBox = std::function<int(const wchar_t* text, const wchar_t* title, UINT type)>;

    // The start-up's updater: the program's own folder and update server;
    // runs the whole check (and an accepted update) before it returns. After
    // installing an update it calls `exitCallback`, which ends the process.
    explicit OnlineUpdater(std::function<void()> exitCallback);
    // An updater for `installDir` and the server at `serverBase` that runs
    // nothing by itself: tools and tests drive its steps.
    OnlineUpdater(std::wstring installDir, std::string serverBase, std::function<void()> exitCallback, ShowBox showBox,
                  std::string caFile = "");
    ~OnlineUpdater();
    OnlineUpdater(const OnlineUpdater&) = delete;
    OnlineUpdater& operator=(const OnlineUpdater&) = delete;

    // The check itself, as the start-up's constructor runs it.
    void checkForUpdate();
    // Frees the transfer handle (at exit).
    void release();

    float readLocalVersion() const;
    float fetchOnlineVersion();
    bool downloadAndInstall(float onlineVersion);

    void deletePendingFiles() const;
    // Undoes (or finishes) an installation that ended before its journal was
    // committed. False when one is left that could not be undone: the
    // installed files must then not be touched.
    bool recoverInterruptedUpdate();
    // The downloaded archive installed, "Version.txt" written and the
    // journal committed.
    bool installDownloadedUpdate(float version);
    bool installArchive();
    bool extractArchive();
    // Puts the extracted files in place (all of them, or none).
    bool installExtractedFiles();
    bool writeVersionFile(float version);
    // Marks the installation finished and removes its journal.
    void commitInstallation();
    // Lists the files the installation added for the uninstaller and shows
    // its version in the installer's entry of the installed programs.
    void recordInstalledUpdate(const std::vector<std::string>& added, float version);

    // Called after every step of an installation that a power cut could
    // separate from the next one (the journal written, each rename, the
    // version written, the commit): tests end the process there.
    void setStepObserver(std::function<void()> observer) { stepObserver = std::move(observer); }

    // One file put in place by the installation, and how to take it back.
    struct Replacement {
        std::wstring target;                     // the installed file's path
        std::wstring movedAside;                 // its ".del" name; empty for a new file
        bool placed = false;                     // the new file is at `target`
        std::vector<std::wstring> madeFolders;   // folders made for a new file, outermost first
    };
    class DeleteList;
    bool replaceInstalledFiles(const std::wstring& folder, DeleteList& list, std::vector<Replacement>& done);
    bool replaceFile(const std::wstring& newPath, DeleteList& list, std::vector<Replacement>& done);
    void undoReplacements(std::vector<Replacement>& done) const;

    const std::wstring& installFolder() const { return installDir; }
    std::wstring pathOf(const wchar_t* name) const { return installDir + name; }

private:
    void decide(float local, float online);
    void showError(const wchar_t* text) const;
    // An unforeseen failure: the download goes and the "unknow error" box is shown.
    void failUnexpectedly() const;
    void discardDownload() const;
    bool archiveIsSigned();
    void stepDone() const {
        if (stepObserver) stepObserver();
    }
    bool planReplacements(const std::vector<std::wstring>& files, update::Journal& plan) const;
    bool writeJournal(const update::Journal& plan);
    bool isPlaced(const update::JournalEntry& entry) const;
    bool finishInterruptedUpdate(const update::Journal& journal);
    bool discardNewFile(const std::wstring& target) const;
    bool undoInterruptedUpdate(const update::Journal& journal);
    void recordAddedFiles(const std::vector<std::string>& added);
    void recordVersionInUninstallEntry(float version);

    std::unique_ptr<update::UpdateTransfer> transfer;  // the transfer handle
    std::string versionUrl;
    std::wstring installDir;  // without a trailing separator
    const wchar_t* archiveName = L"\\update.rar";
    const wchar_t* extractName = L"\\update";
    const wchar_t* versionName = L"\\Version.txt";
    const wchar_t* deleteListName = L"\\ToDelete.txt";
    const wchar_t* journalName = L"\\UpdateJournal.txt";
    const wchar_t* addedListName = L"\\UpdateAdded.txt";
    float installingVersion = 0;              // the version an installation writes in its journal
    std::vector<std::string> installingAdds;  // the files it adds, from its journal
    std::function<void()> stepObserver;

    std::string archiveUrl;
    std::string caFile;
    std::function<void()> exitCallback;
    ShowBox showBox;
};

// The start-up's updater once its constructor has begun (for the way out),
// or none.
OnlineUpdater* existingOnlineUpdater();
