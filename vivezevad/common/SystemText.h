// Text at the edges of the system: UTF-8 files, the program's own folder and
// the system's messages for error codes.
#pragma once

#include <string>

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// The system's message for an error code (GetLastError, LSTATUS), without
// its line end; empty when the system has none.
std::wstring systemErrorText(unsigned long code);
// That message, or "error N" when the system has none.
std::wstring systemMessage(unsigned long code);

// The folder of the running program, however long, without a trailing
// separator; empty only when the system cannot tell.
std::wstring programFolder();
// The running program's full path; empty when it cannot be had.
std::wstring programPath();

// A folder in a form that the wide file APIs take for any file beneath it:
// once a file in it could reach MAX_PATH characters (the folder and 64
// more), its extended-length form ("\\?\C:\..." or "\\?\UNC\server\...",
// separators made "\"); a shorter or relative folder as it is.
std::wstring extendedLengthFolder(const std::wstring& folder);

// Where the program's own files ("Profils.txt", "Channels.txt") are: the
// working directory, which start-up makes the program folder, unless that
// folder is too long to be a working directory (MAX_PATH); then start-up
// names it here, and the files are reached by full paths in it.
void keepProgramFilesIn(const std::wstring& folder);
// `name` as the file APIs must be given it: the bare name, or its full path
// in the folder keepProgramFilesIn named.
std::wstring programFilePath(const wchar_t* name);
