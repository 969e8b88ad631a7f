// Version numbers as the update reads and writes them: "Version.txt" in the
// install folder and the server's version text.
#pragma once

#include <string>
#include <string_view>

namespace update {

// The number at the start of `text` (white space before it skipped, anything
// after it ignored), read as the C library's string-to-float conversion
// reads it. 0, "version unknown", when there is none or it is not a finite
// number ("inf", "nan", or too large for a float).
float versionFromText(std::string_view text);

// How "Version.txt" holds a version: six significant digits, general
// notation ("1.3", "2", "10.25").
std::string versionText(float version);

}  // namespace update
