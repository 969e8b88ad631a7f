// Where the tests find the release that scripts/package laid out.
#pragma once

#include <string>

#include "Files.h"  // fileExists

// The package folder as a Windows path, with a trailing backslash.
std::wstring packageFolder();
// The installer made for the repository's version.
std::wstring installerPath();
// The version the repository's VERSION file holds.
std::wstring repositoryVersion();
// A file's bytes, or "" when it cannot be read.
std::string readBytes(const std::wstring& path);
void writeBytes(const std::wstring& path, const std::string& bytes);
