// The installation's journal: written before the first rename, committed
// once the new version is whole, and read at the next start to undo (or
// finish) an installation that a crash or a power cut ended half-way.
#include <windows.h>

#include <algorithm>

#include "../common/Log.h"
#include "../common/SystemText.h"
#include "AddedFilesText.h"
#include "DurableFile.h"
#include "UpdateInstallation.h"

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isFileStep(const update::JournalEntry& entry) { return entry.step != update::JournalStep::folder; }

}  // namespace

namespace update {

bool UpdateInstallation::writeJournal(const update::Journal& plan) {
    if (!update::writeFileDurably(pathOf(journalName_), update::journalText(plan))) {
        logLineW(L"Web : Can't write the update journal %ls : %ls\n", pathOf(journalName_).c_str(),
                 systemMessage(GetLastError()).c_str());
        DeleteFileW(pathOf(journalName_).c_str());
        return false;
    }
    logLine("Web : Update journal written : %zu steps planned\n", plan.entries.size());
    stepDone();
    return true;
}

void UpdateInstallation::commitInstallation() {
    if (!update::appendFileDurably(pathOf(journalName_), std::string(update::kJournalCommitted))) {
        // Left uncommitted, it is finished again at the next start (every file is in place).
        logLineW(L"Web : Can't commit the update journal : %ls\n", systemMessage(GetLastError()).c_str());
        return;
    }
    stepDone();
    DeleteFileW(pathOf(journalName_).c_str());
    logLine("Web : Update committed\n");
}

UpdateResult UpdateInstallation::recoverInterruptedUpdate() {
    const std::wstring path = pathOf(journalName_);
    if (!exists(path)) return {};
    std::string text;
    if (!update::readWholeFile(path, text)) {
        logLineW(L"Web : Can't read the update journal %ls : %ls ; no update until it can be read\n", path.c_str(),
                 systemMessage(GetLastError()).c_str());
        return {UpdateOutcome::unrecovered, "the update journal cannot be read"};
    }
    const std::optional<update::Journal> journal = update::parseJournal(text);
    if (!journal) {
        logLineW(
            L"Web : %ls is not an update journal : the installed files stay as they are, and no update is "
            L"installed until it is removed\n",
            path.c_str());
        return {UpdateOutcome::unrecovered, "the update journal is not one"};
    }
    UpdateResult recovered;
    if (journal->committed) {
        logLine("Web : The last update was finished\n");
    } else if (!journal->planned) {
        logLine("Web : The last update stopped before it replaced any file\n");
    } else {
        const auto last = std::find_if(journal->entries.rbegin(), journal->entries.rend(), isFileStep);
        // The program is replaced last: once it is in place, every file is.
        if (last == journal->entries.rend() || isPlaced(*last))
            recovered = finishInterruptedUpdate(*journal);
        else if (!undoInterruptedUpdate(*journal))
            recovered = {UpdateOutcome::unrecovered, "the interrupted update could not be undone"};
    }
    if (recovered.outcome == UpdateOutcome::unrecovered) return recovered;
    DeleteFileW(path.c_str());
    discardDownload();
    return recovered;
}

bool UpdateInstallation::isPlaced(const update::JournalEntry& entry) const {
    const std::wstring target = installDir_ + L"\\" + fromUtf8(entry.path);
    // A file to replace was moved aside before its successor took its place;
    // a new file had no place before.
    return exists(target) && (entry.step == update::JournalStep::add || exists(target + L".del"));
}

// A version that cannot be written is told once (the result's box); the
// next start then offers the update again, as after any such failure.
UpdateResult UpdateInstallation::finishInterruptedUpdate(const update::Journal& journal) {
    const float version = journal.version;
    logLine("Web : The last update was interrupted after every file was in place : finishing it\n");
    UpdateResult written;
    if (version != 0) written = writeVersionFile(version);
    if (version != 0 && written.ok()) recordInstalledUpdate(update::addedFiles(journal), version);
    logLine("Web : The interrupted update is finished\n");
    return written;
}

// The last step first: each replaced file comes back from its ".del", each
// new file goes, each folder made for them goes when empty. Steps not taken
// yet find nothing to undo, so undoing again after a crash is safe.
bool UpdateInstallation::undoInterruptedUpdate(const update::Journal& journal) {
    logLine("Web : The last update was interrupted : putting the installed files back as they were\n");
    int restored = 0;
    for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry) {
        const std::wstring target = installDir_ + L"\\" + fromUtf8(entry->path);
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
bool UpdateInstallation::discardNewFile(const std::wstring& target) const {
    if (DeleteFileW(target.c_str())) return true;
    const std::wstring aside = target + L".undone.del";
    if (!update::replaceFileDurably(target, aside) ||
        !update::appendFileDurably(pathOf(deleteListName_), toUtf8(aside) + "\n")) {
        logLineW(L"Web : Can't take %ls away : %ls\n", target.c_str(), systemMessage(GetLastError()).c_str());
        return false;
    }
    return true;
}

}  // namespace update
