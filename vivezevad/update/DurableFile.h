// Files that must survive a power cut: written and flushed to the disk
// before the caller goes on, so that what comes after them on the disk
// never lands without them.
#pragma once

#include <windows.h>

#include <string>

namespace update {

// Writes `bytes` as the whole file (created or truncated) and flushes it.
bool writeFileDurably(const std::wstring& path, const std::string& bytes);
// Appends `bytes` to the file (created when missing) and flushes it.
bool appendFileDurably(const std::wstring& path, const std::string& bytes);
// Flushes a file already written by someone else (the extracted update).
bool flushFile(const std::wstring& path);
// Replaces `target` by `source` whole: the rename is on the disk when it returns.
bool replaceFileDurably(const std::wstring& source, const std::wstring& target);
// The whole file; false when it cannot be read.
bool readWholeFile(const std::wstring& path, std::string& bytes);

}  // namespace update
