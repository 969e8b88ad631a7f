// "Profils.txt", the presets' file, in the working directory (start-up
// makes the program's folder the working directory).
//
// Rewrites never put the presets at risk: the new content goes to a
// temporary file next to it, is flushed, and only then replaces the old
// file in one move, so a program dying mid-write or a full disk leaves the
// old file as it was. Appending goes the same way (read, then rewrite) —
// the file is a few kilobytes, and an append cut short would otherwise
// leave a half line that shifts every later preset's tokens.
//
// A file that exists but cannot be read is never overwritten. A write that
// fails is skipped without a message; the functions report it for callers
// that care.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Preset.h"

constexpr wchar_t kPresetFileName[] = L"Profils.txt";

// The presets of the file, in order; empty when it cannot be opened. An
// incomplete preset at the end is left out.
PresetList loadPresets();

// Adds the preset's line at the end (after a line break unless the file is
// empty or missing).
bool appendPresetLine(const Preset& preset);

// Replaces the line of preset `name` by the given preset's line, or removes
// it when none is given (see presetTextWithLineReplaced). Leaves the file
// untouched when no line has that name.
bool replacePresetLine(std::string_view name, const std::optional<Preset>& preset);

// Removes every line of the preset's name and adds its line at the end, in
// one rewrite (see presetTextWithLineMovedToEnd).
bool movePresetLineToEnd(const Preset& preset);

// The temporary file a rewrite goes through (one per process, in the same
// folder).
std::wstring presetTempFileName();
