/*
 * Builds the companion's manifest text for the VR runtime, compares folders the way Windows does,
 * and sorts scene application keys into games and the runtime's own. manifestJson passes each
 * string value through jsonQuoted, and sameFolder compares the folderKey forms of both paths.
 */
#include "VrApplication.h"

#include <cstdio>

namespace vr_application {

namespace {

// rfind starting at 0 can match only at position 0, so this is a prefix test.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string folderKey(const std::string& folder) {
    std::string key;
    key.reserve(folder.size());
    for (char c : folder) {
        // Separators and ASCII capitals are made uniform, e.g. "C:/Games/VR/" gives "c:\games\vr";
        // UTF-8 bytes of 0x80 and above pass unchanged.
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        key += c;
    }
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

}  // namespace

std::string jsonQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string manifestJson(const std::string& binaryFileName) {
    std::string json;
    json += "{\r\n";
    json += "  \"source\": \"builtin\",\r\n";
    json += "  \"applications\": [\r\n";
    json += "    {\r\n";
    json += "      \"app_key\": " + jsonQuoted(kAppKey) + ",\r\n";
    json += "      \"launch_type\": \"binary\",\r\n";
    json += "      \"binary_path_windows\": " + jsonQuoted(binaryFileName) + ",\r\n";
    json += "      \"arguments\": " + jsonQuoted(kStartArgument) + ",\r\n";
    json += "      \"is_dashboard_overlay\": true,\r\n";
    json += "      \"strings\": {\r\n";
    json += "        \"en_us\": {\r\n";
    json += "          \"name\": \"Talonix Vivezevad\",\r\n";
    json +=
        "          \"description\": \"Turns VR controller vibrations into kicks and rumbles of Talonix devices\"\r\n";
    json += "        }\r\n";
    json += "      }\r\n";
    json += "    }\r\n";
    json += "  ]\r\n";
    json += "}\r\n";
    return json;
}

bool sameFolder(const std::string& a, const std::string& b) { return folderKey(a) == folderKey(b); }

bool isGameKey(const std::string& key) {
    // An empty key or the companion's own key is never a game.
    if (key.empty() || key == kAppKey) return false;
    static const char* const kRuntimeOwn[] = {"openvr.component.vrcompositor", "system.systemui",
                                              "system.generated.steamwebhelper.exe"};
    for (const char* own : kRuntimeOwn)
        if (key == own) return false;
    // The prefixes catch overlays and runtime components missing from the list above.
    return !startsWith(key, "steam.overlay.") && !startsWith(key, "openvr.component.");
}

}  // namespace vr_application
