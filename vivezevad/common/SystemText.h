// Text at the edges of the system: UTF-8 files and the program's own folder.
#pragma once

#include <string>

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// The folder of the running program, without a trailing separator; empty
// when its path does not fit the system's path length.
std::wstring programFolder();
// The running program's full path; empty when it cannot be had.
std::wstring programPath();
