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

FileReadResult readPresetFile(std::string& content) {
    return readFileWhole(programFilePath(kPresetFileName), content, kMaxPresetFileBytes);
}

// Reads the file (missing: empty), computes the new content and rewrites
// the file if it changed.
bool rewritePresetFile(const std::function<std::string(const std::string&)>& edit) {
    try {
        std::string content;
        if (readPresetFile(content) == FileReadResult::Failed) return false;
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
        if (readPresetFile(content) != FileReadResult::Read) return {};
        return parsePresets(content);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool appendPresetLine(const Preset& preset) {
    return rewritePresetFile([&](const std::string& text) { return presetTextWithLineAppended(text, preset); });
}

bool replacePresetLine(std::string_view name, const std::optional<Preset>& preset) {
    return rewritePresetFile([&](const std::string& text) { return presetTextWithLineReplaced(text, name, preset); });
}

bool movePresetLineToEnd(const Preset& preset) {
    return rewritePresetFile([&](const std::string& text) { return presetTextWithLineMovedToEnd(text, preset); });
}
