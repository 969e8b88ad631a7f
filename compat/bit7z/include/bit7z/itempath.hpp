// Which archive item paths may be written under an output folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bit7z {

// The item's path relative to the output folder ("\" between the parts), or
// nothing when it must not be written: empty; absolute ("\x", "/x", "\\server");
// with a drive or any ":" (also an alternate data stream); with a part that
// is empty, "." or "..", or that Windows would shorten (a part ending in "."
// or " ", which the system drops, so that ".. " climbs like ".."); with a
// character no Windows name may hold; or naming a device (CON, NUL, COM1...).
std::optional<std::wstring> safeRelativePath(std::wstring_view itemPath);

}  // namespace bit7z
