/*
 * Holds the program's settings in one process-wide object. load parses Settings.txt once and logs
 * each problem line. change stores the new settings first and then rewrites the whole file from
 * them plus the kept lines. Because current_ is updated before the write, a failed write leaves
 * the change in effect for this run and keeps the kept lines for a later successful write.
 */
#include "ProgramSettingsFile.h"

#include <windows.h>

#include <new>

#include "../common/FileReplace.h"
#include "../common/Log.h"
#include "../common/SystemText.h"

namespace {

// A settings file is a few lines; anything larger is not ours to read.
constexpr long long kMaxBytes = 64 * 1024;

}  // namespace

// A function-local static, so the object is built on the first call and every caller shares it.
ProgramSettingsFile& programSettings() {
    static ProgramSettingsFile file;
    return file;
}

void ProgramSettingsFile::load() {
    std::string content;
    switch (readFileWhole(programFilePath(kProgramSettingsFileName), content, kMaxBytes)) {
        case FileReadResult::Missing:
            return;  // the defaults; the file appears with the first change
        case FileReadResult::Failed:
            logLine("Settings : Settings.txt cannot be read (error %lu): the defaults hold for this run\n",
                    GetLastError());
            return;
        case FileReadResult::Read:
            break;
    }
    // Replaces settings, kept lines and problems together, so all three always come from the same
    // text.
    current_ = parseProgramSettings(content);
    for (const std::string& problem : current_.problems) logLine("Settings : Settings.txt %s\n", problem.c_str());
}

bool ProgramSettingsFile::change(const ProgramSettings& settings) {
    // Stored before anything can fail, so settings() returns the new values even when the write
    // below fails.
    current_.settings = settings;
    try {
        const std::string text = formatProgramSettings(settings, current_.keptLines);
        if (replaceFileWhole(programFilePath(kProgramSettingsFileName), text) == FileReplaceResult::Replaced)
            return true;
        logLine("Settings : Settings.txt could not be written (error %lu): the change holds for this run only\n",
                GetLastError());
    } catch (const std::bad_alloc&) {
        logLine("Settings : Settings.txt could not be written (out of memory)\n");
    }
    return false;
}
