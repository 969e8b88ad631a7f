/*
 * Holds the program's one GameBindings in a function-local static and keeps it in step with the
 * games file. loadGameBindings replaces it from disk and logs each ignored line with its text, and
 * bindGame changes it and rewrites the whole file. Until a load succeeds, the bindings are empty.
 */
#include "GamesFile.h"

#include <windows.h>

#include "../common/FileReplace.h"
#include "../common/Log.h"
#include "../common/SystemText.h"

namespace {

// Far more than a hand-kept list of games: anything larger is not this file.
constexpr long long kMaxGamesFileBytes = 1 << 20;

GameBindings& bindings() {
    static GameBindings loaded;
    return loaded;
}

std::string lineOf(const std::string& text, int number) {
    size_t start = 0;
    // Steps past number-1 line breaks, counting from 1 as parse does; a number beyond the last
    // line returns empty.
    for (int line = 1; line < number && start != std::string::npos; ++line) {
        start = text.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return {};
    std::string line = text.substr(start, text.find('\n', start) - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

const GameBindings& gameBindings() { return bindings(); }

void loadGameBindings() {
    std::string text;
    switch (readFileWhole(programFilePath(kGamesFileName), text, kMaxGamesFileBytes)) {
        case FileReadResult::Missing:
            // A missing file is not an error: the bindings stay empty and nothing is logged.
            return;
        case FileReadResult::Failed:
            logLine("Games : \"Games.txt\" could not be read (error %lu): no game has a preset\n", GetLastError());
            return;
        case FileReadResult::Read:
            break;
    }
    bindings() = GameBindings::parse(text);
    for (int number : bindings().ignoredLines())
        logLine(
            "Games : line %d of \"Games.txt\" ignored (not a key, a TAB and a preset name, or a game bound "
            "twice): %s\n",
            number, lineOf(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text, number).c_str());
}

bool bindGame(const std::string& key, const std::string& preset) {
    // Either would break the line apart: refused rather than written.
    if (key.empty() || preset.empty() || key.find_first_of("\t\r\n") != std::string::npos ||
        preset.find_first_of("\t\r\n") != std::string::npos) {
        logLine("Games : \"%s\" cannot be bound to \"%s\" (empty, or a TAB or line break in it)\n", key.c_str(),
                preset.c_str());
        return false;
    }
    // Changed in memory first; text() then writes every kept line, ignored ones included.
    bindings().bind(key, preset);
    if (replaceFileWhole(programFilePath(kGamesFileName), bindings().text()) != FileReplaceResult::Replaced) {
        logLine("Games : \"Games.txt\" could not be written (error %lu): %s is bound to %s until the program ends\n",
                GetLastError(), key.c_str(), preset.c_str());
        return false;
    }
    logLine("Games : %s bound to the preset %s\n", key.c_str(), preset.c_str());
    return true;
}
