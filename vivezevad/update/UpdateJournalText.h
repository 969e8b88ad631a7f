// The installation's journal, "UpdateJournal.txt" in the install folder:
// what an update is about to do, written whole and flushed before its first
// rename, so that the next start can undo (or finish) an installation that a
// crash or a power cut ended half-way.
//
//   Talonix update journal 1
//   version 1.3
//   folder extra                    a folder the installation makes
//   add extra\new.txt               a file new to the installation
//   replace Talonix Vivezevad.exe   an installed file, moved to "NAME.del" first
//   planned                         the plan is whole: renames may have begun
//   committed                       every file and "Version.txt" are the new ones
//
// Paths are relative to the install folder, UTF-8, "\" between the parts,
// in the order the installation takes them (the program itself last).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

enum class JournalStep { folder, add, replace };

struct JournalEntry {
    JournalStep step;
    std::string path;
    bool operator==(const JournalEntry&) const = default;
};

struct Journal {
    float version = 0;  // the version being installed; 0 when unknown
    std::vector<JournalEntry> entries;
    bool planned = false;    // the plan was written whole
    bool committed = false;  // the installation was finished
};

// The journal as written before the first rename (never "committed": that
// line is appended when the installation is finished).
std::string journalText(const Journal& journal);
// The line that marks a finished installation.
inline constexpr std::string_view kJournalCommitted = "committed\n";

// A journal read back; none when the text is not one: another first line,
// an unknown line, or a path that is empty, absolute, names a drive or
// climbs out of the install folder. A text cut short (a power cut while it
// was written) reads as a journal that is not "planned".
std::optional<Journal> parseJournal(std::string_view text);

// Whether `path` may name a file of the install folder in a journal.
bool isInstallRelativePath(std::string_view path);

}  // namespace update
