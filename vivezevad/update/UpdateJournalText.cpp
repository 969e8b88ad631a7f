/*
 * Turns an installation journal into text and reads it back. journalText writes the header, a
 * version line, one "word path" line for each entry and a closing "planned". parseJournal splits
 * the text at newlines, requires the header as the first line, and hands every later line to
 * readLine. readLine accepts version and step lines only until "planned", and after that only
 * "committed". Paths are checked only when read back: a step line whose path fails
 * isInstallRelativePath rejects the whole journal.
 */
#include "UpdateJournalText.h"

#include "VersionText.h"

namespace update {

namespace {

constexpr std::string_view kHeader = "Talonix update journal 1";
constexpr std::string_view kVersion = "version ";

struct StepName {
    JournalStep step;
    std::string_view word;  // with its separating space
};
constexpr StepName kSteps[] = {
    {JournalStep::folder, "folder "}, {JournalStep::add, "add "}, {JournalStep::replace, "replace "}};

std::string_view wordOf(JournalStep step) {
    for (const StepName& name : kSteps)
        if (name.step == step) return name.word;
    return {};
}

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Reads one line after the plan's header; false for a line that is not one of the journal's.
bool readLine(std::string_view line, Journal& journal) {
    // Only the first "planned" is taken. A second one falls through to the check below and fails,
    // and assigning true makes the return value true.
    if (line == "planned" && !journal.planned) return journal.planned = true;
    // A "committed" line before "planned" matches no version or step word, so readLine returns
    // false and the journal is rejected.
    if (line == "committed" && journal.planned) return journal.committed = true;
    if (journal.planned) return false;  // nothing but "committed" follows the plan
    if (startsWith(line, kVersion)) {
        // A repeated version line overwrites the earlier value.
        journal.version = versionFromText(line.substr(kVersion.size()));
        return true;
    }
    for (const StepName& name : kSteps) {
        if (!startsWith(line, name.word)) continue;
        const std::string_view path = line.substr(name.word.size());
        if (!isInstallRelativePath(path)) return false;
        journal.entries.push_back({name.step, std::string(path)});
        return true;
    }
    return false;
}

}  // namespace

bool isInstallRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.front() == '/' || path.find(':') != std::string_view::npos)
        return false;
    size_t start = 0;
    // Using <= lets a trailing separator produce one last empty part, which is rejected. For
    // example, "a\b\" splits into "a", "b" and "", and returns false; "a\\b" fails the same way.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    // A CR or LF inside a path would break the line structure when the journal is written.
    return path.find_first_of("\r\n") == std::string_view::npos;
}

std::string journalText(const Journal& journal) {
    std::string text(kHeader);
    text += "\n";
    text += std::string(kVersion) + versionText(journal.version) + "\n";
    for (const JournalEntry& entry : journal.entries) text += std::string(wordOf(entry.step)) + entry.path + "\n";
    text += "planned\n";
    return text;
}

std::optional<Journal> parseJournal(std::string_view text) {
    Journal journal;
    bool headerRead = false;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // A final line with no newline is dropped. A file cut off in the middle of a step line
        // therefore reads as the lines before it, still not "planned".
        if (end == std::string_view::npos) break;  // a last line cut short was never complete
        std::string_view line = text.substr(start, end - start);
        // Lines written with CRLF endings read the same as LF ones.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        if (!headerRead) {
            if (line != kHeader) return std::nullopt;
            headerRead = true;
        } else if (!readLine(line, journal)) {
            return std::nullopt;
        }
    }
    // A header cut short is a journal whose writing never ended: nothing was renamed.
    if (!headerRead && !startsWith(kHeader, text)) return std::nullopt;
    return journal;
}

}  // namespace update
