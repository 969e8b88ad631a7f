// The installation's journal: written before the first rename, committed
// once the new version is whole, and read at the next start to undo (or
// finish) an installation that a crash or a power cut ended half-way.
#include <windows.h>

#include <algorithm>

#include "../common/Log.h"
#include "../common/SystemText.h"
#include "AddedFilesText.h"
#include "DurableFile.h"
#include "OnlineUpdater.h"

namespace {

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFileStep(const update::JournalEntry& entry) {
    return entry.step != update::JournalStep::folder;
}

}  // namespace

bool OnlineUpdater::writeJournal(const update::Journal& plan) {
    if (!update::writeFileDurably(pathOf(journalName), update::journalText(plan))) {
        logLineW(L"Web : Can't write the update journal %ls : %ls\n", pathOf(journalName).c_str(),
                 systemMessage(GetLastError()).c_str());
        DeleteFileW(pathOf(journalName).c_str());
        return false;
    }
    logLine("Web : Update journal written : %zu steps planned\n", plan.entries.size());
    stepDone();
    return true;
}

void OnlineUpdater::commitInstallation() {
    if (!update::appendFileDurably(pathOf(journalName), std::string(update::kJournalCommitted))) {
        // Left uncommitted, it is finished again at the next start (every file is in place).
        logLineW(L"Web : Can't commit the update journal : %ls\n", systemMessage(GetLastError()).c_str());
        return;
    }
    stepDone();
    DeleteFileW(pathOf(journalName).c_str());
    logLine("Web : Update committed\n");
}

bool OnlineUpdater::installDownloadedUpdate(float version) {
    installingVersion = version;
    if (!installArchive()) {
        logLine("Web : Update failed to update\n");
        return false;
    }
    logLine("Web : Update installed successfully\n");
    if (!writeVersionFile(version)) return false;  // uncommitted: the next start writes the version again
    recordInstalledUpdate(installingAdds, version);
    commitInstallation();
    return true;
}

bool OnlineUpdater::recoverInterruptedUpdate() {
    const std::wstring path = pathOf(journalName);
    if (!exists(path)) return true;
    std::string text;
    if (!update::readWholeFile(path, text)) {
        logLineW(L"Web : Can't read the update journal %ls : %ls ; no update until it can be read\n", path.c_str(),
                 systemMessage(GetLastError()).c_str());
        return false;
    }
    const std::optional<update::Journal> journal = update::parseJournal(text);
    if (!journal) {
        logLineW(
            L"Web : %ls is not an update journal : the installed files stay as they are, and no update is "
            L"installed until it is removed\n",
            path.c_str());
        return false;
    }
    bool recovered = true;
    if (journal->committed) {
        logLine("Web : The last update was finished\n");
    } else if (!journal->planned) {
        logLine("Web : The last update stopped before it replaced any file\n");
    } else {
        const auto last = std::find_if(journal->entries.rbegin(), journal->entries.rend(), isFileStep);
        // The program is replaced last: once it is in place, every file is.
        if (last == journal->entries.rend() || isPlaced(*last))
            recovered = finishInterruptedUpdate(*journal);
        else
            recovered = undoInterruptedUpdate(*journal);
    }
    if (!recovered) return false;
    DeleteFileW(path.c_str());
    discardDownload();
    return true;
}

bool OnlineUpdater::isPlaced(const update::JournalEntry& entry) const {
    const std::wstring target = installDir + L"\\" + fromUtf8(entry.path);
    // A file to replace was moved aside before its successor took its place;
    // a new file had no place before.
    return exists(target) && (entry.step == update::JournalStep::add || exists(target + L".del"));
}

bool OnlineUpdater::finishInterruptedUpdate(const update::Journal& journal) {
    const float version = journal.version;
    logLine("Web : The last update was interrupted after every file was in place : finishing it\n");
    // A version that cannot be written is told once (its box); the next
    // start then offers the update again, as after any such failure.
    if (version != 0 && writeVersionFile(version)) recordInstalledUpdate(update::addedFiles(journal), version);
    logLine("Web : The interrupted update is finished\n");
    return true;
}

// The last step first: each replaced file comes back from its ".del", each
// new file goes, each folder made for them goes when empty. Steps not taken
// yet find nothing to undo, so undoing again after a crash is safe.
bool OnlineUpdater::undoInterruptedUpdate(const update::Journal& journal) {
    logLine("Web : The last update was interrupted : putting the installed files back as they were\n");
    int restored = 0;
    for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry) {
        const std::wstring target = installDir + L"\\" + fromUtf8(entry->path);
        if (entry->step == update::JournalStep::folder) {
            RemoveDirectoryW(target.c_str());  // kept when something else is in it
            continue;
        }
        const std::wstring old = target + L".del";
        const bool putBack = entry->step == update::JournalStep::replace && exists(old);
        if ((entry->step == update::JournalStep::add || putBack) && exists(target) && !discardNewFile(target))
            return false;
        if (!putBack) continue;
        if (!update::replaceFileDurably(old, target)) {
            logLineW(L"Web : Can't put %ls back : %ls\n", target.c_str(), systemMessage(GetLastError()).c_str());
            return false;
        }
        logLineW(L"Web : Restored %ls\n", target.c_str());
        ++restored;
    }
    logLine("Web : The interrupted update is undone : %d files put back\n", restored);
    return true;
}

// A new file is deleted, or, when in use, renamed aside and listed for the
// next start like any replaced file.
bool OnlineUpdater::discardNewFile(const std::wstring& target) const {
    if (DeleteFileW(target.c_str())) return true;
    const std::wstring aside = target + L".undone.del";
    if (!update::replaceFileDurably(target, aside) ||
        !update::appendFileDurably(pathOf(deleteListName), toUtf8(aside) + "\n")) {
        logLineW(L"Web : Can't take %ls away : %ls\n", target.c_str(), systemMessage(GetLastError()).c_str());
        return false;
    }
    return true;
}
