// Test support: files and folders that tests lay out and clean up.
#pragma once

#include <string>

// Deletes a folder with everything in it; what cannot be deleted stays.
void removeTree(const std::wstring& folder);
bool fileExists(const std::wstring& path);  // a file or a folder
