#include "PresetFile.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <new>

#include "common/FileReplace.h"
#include "common/SystemText.h"

namespace {

// Far beyond any real preset file (a line is about 400 bytes); a larger
// file is treated as unreadable rather than read into memory.
constexpr LONGLONG kMaxPresetFileBytes = 16 * 1024 * 1024;

enum class ReadResult { Read, Missing, Failed };

ReadResult readPresetFile(std::string& content) {
    content.clear();
    HANDLE file = CreateFileW(programFilePath(kPresetFileName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                               : ReadResult::Failed;
    }
    ReadResult result = ReadResult::Failed;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart <= kMaxPresetFileBytes) {
        try {
            content.resize(static_cast<size_t>(size.QuadPart));
            DWORD got = 0;
            if (content.empty() || (ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &got, nullptr) &&
                                    got == content.size()))
                result = ReadResult::Read;
        } catch (const std::bad_alloc&) {
        }
    }
    CloseHandle(file);
    if (result != ReadResult::Read) content.clear();
    return result;
}

// Reads the file (missing: empty), computes the new content and rewrites
// the file if it changed.
bool rewritePresetFile(const std::function<std::string(const std::string&)>& edit) {
    try {
        std::string content;
        if (readPresetFile(content) == ReadResult::Failed) return false;
        std::string edited = edit(content);
        if (edited == content) return true;  // nothing to change, not even a missing file
        return replaceFileWhole(programFilePath(kPresetFileName), edited) == FileReplaceResult::Replaced;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

std::wstring presetTempFileName() { return temporaryFileFor(programFilePath(kPresetFileName)); }

PresetList loadPresets() {
    try {
        std::string content;
        if (readPresetFile(content) != ReadResult::Read) return {};
        return parsePresets(content);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool appendPresetLine(const Preset& preset) {
    return rewritePresetFile([&](const std::string& text) { return presetTextWithLineAppended(text, preset); });
}

bool replacePresetLine(std::string_view name, const std::optional<Preset>& preset) {
    return rewritePresetFile(
        [&](const std::string& text) { return presetTextWithLineReplaced(text, name, preset); });
}

bool movePresetLineToEnd(const Preset& preset) {
    return rewritePresetFile([&](const std::string& text) { return presetTextWithLineMovedToEnd(text, preset); });
}
