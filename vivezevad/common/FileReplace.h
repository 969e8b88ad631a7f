// Replacing a small file whole, so that a crash, a power cut or a full disk
// never leaves it half-written: the new content goes to a temporary file in
// the same folder, is flushed to disk, and only then takes the old file's
// place in one move. Until that move the old file is untouched.
#pragma once

#include <windows.h>

#include <string>

enum class FileReplaceResult {
    Replaced,
    ReadOnly,         // the user made the file read-only: it stays as it is
    TemporaryFailed,  // the temporary file could not be made, written or flushed
    MoveFailed,       // the temporary file could not take the old one's place
};

// The temporary file a replacement of `path` goes through: one per process,
// next to it.
std::wstring temporaryFileFor(const std::wstring& path);

// Replaces the file `path` (made when missing) by `content`. On failure the
// file is as it was, the temporary file is gone, and GetLastError() tells
// why.
FileReplaceResult replaceFileWhole(const std::wstring& path, const std::string& content);

enum class FileReadResult { Read, Missing, Failed };

// Reads a small file whole into `content` (cleared unless Read). A file
// larger than `maxBytes` counts as unreadable rather than being read into
// memory.
FileReadResult readFileWhole(const std::wstring& path, std::string& content, long long maxBytes);
