/*
 * Reads the update settings from the process environment. The server base has all trailing slashes
 * stripped and falls back to the built-in default. The CA file path is empty when unset.
 */
#include "UpdateServer.h"

#include <windows.h>

namespace update {

namespace {

std::string environment(const char* name) {
    char value[2048];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // A zero result means the variable is missing or empty. A value that does not fit returns the
    // size it needs (at least 2048), and is treated as unset.
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

}  // namespace

std::string updateServerBase() {
    std::string base = environment("TALONIX_UPDATE_SERVER");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base.empty() ? kDefaultUpdateServer : base;
}

std::string updateCaFile() { return environment("TALONIX_UPDATE_CA"); }

}  // namespace update
