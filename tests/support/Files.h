// Test support: files and folders that tests lay out and clean up.
#pragma once

#include <string>

// Deletes a folder with everything in it; what cannot be deleted stays.
void removeTree(const std::wstring& folder);
bool fileExists(const std::wstring& path);  // a file or a folder
std::string utf8(const std::wstring& text);
// A Windows path as the content of a JSON string: UTF-8, backslashes escaped.
std::string jsonPath(const std::wstring& path);
// A name for a folder under the Unix /tmp (Z:\tmp\<stem>-...), for
// files a host program (Python) reads too. Unique on the machine, not only
// in this Wine prefix: test programs in other prefixes may run at the same
// time, and their process ids repeat across prefixes.
std::wstring hostScratchFolder(const std::wstring& stem);
