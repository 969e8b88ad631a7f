#include "ProgramSettingsFile.h"

#include <windows.h>

#include <new>

#include "../common/FileReplace.h"
#include "../common/Log.h"
#include "../common/SystemText.h"

namespace {

// A settings file is a few lines; anything larger is not ours to read.
constexpr LONGLONG kMaxBytes = 64 * 1024;

enum class ReadResult { Read, Missing, Failed };

ReadResult readSettingsFile(std::string& content) {
    HANDLE file = CreateFileW(programFilePath(kProgramSettingsFileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                               : ReadResult::Failed;
    }
    ReadResult result = ReadResult::Failed;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart <= kMaxBytes) {
        content.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        if (content.empty() ||
            (ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr) && got == content.size()))
            result = ReadResult::Read;
    }
    CloseHandle(file);
    return result;
}

}  // namespace

ProgramSettingsFile& programSettings() {
    static ProgramSettingsFile file;
    return file;
}

void ProgramSettingsFile::load() {
    std::string content;
    switch (readSettingsFile(content)) {
        case ReadResult::Missing:
            return;  // the defaults; the file appears with the first change
        case ReadResult::Failed:
            logLine("Settings : Settings.txt cannot be read (error %lu): the defaults hold for this run\n",
                    GetLastError());
            return;
        case ReadResult::Read:
            break;
    }
    current = parseProgramSettings(content);
    for (const std::string& problem : current.problems) logLine("Settings : Settings.txt %s\n", problem.c_str());
}

bool ProgramSettingsFile::change(const ProgramSettings& settings) {
    current.settings = settings;
    try {
        const std::string text = formatProgramSettings(settings, current.keptLines);
        if (replaceFileWhole(programFilePath(kProgramSettingsFileName), text) == FileReplaceResult::Replaced) return true;
        logLine("Settings : Settings.txt could not be written (error %lu): the change holds for this run only\n",
                GetLastError());
    } catch (const std::bad_alloc&) {
        logLine("Settings : Settings.txt could not be written (out of memory)\n");
    }
    return false;
}
