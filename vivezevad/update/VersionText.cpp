#include "VersionText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace update {

float versionFromText(std::string_view text) {
    // strtof needs a terminated string; a version is a few characters.
    const size_t start = text.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos) return 0.0f;
    const std::string head(text.substr(start, 64));
    const float value = std::strtof(head.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0f;
}

std::string versionText(float version) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(version));
    return text;
}

}  // namespace update
