// The companion as an application of the VR runtime: the manifest that
// registers it (so that the runtime can start it with itself), how its
// registration is recognised, and which scene applications are games.
// Free of Win32: VrApplications does the calling.
#pragma once

#include <string>

namespace vr_application {

// The companion's key in the runtime's application list.
constexpr char kAppKey[] = "talonix.vivezevad";
// The manifest, in the program folder.
constexpr wchar_t kManifestFileName[] = L"Talonix Vivezevad.vrmanifest";
// What the runtime starts the program with.
constexpr char kStartArgument[] = "--vr-runtime";
// The uninstaller's call: remove the registration, then end.
constexpr wchar_t kRemoveRegistrationArgument[] = L"--remove-vr-registration";

// The manifest's text (UTF-8, no byte order mark): one application of the
// "builtin" source whose binary is `binaryFileName` beside the manifest,
// started with kStartArgument. It is flagged as a dashboard overlay: the
// runtime starts only such applications with itself.
std::string manifestJson(const std::string& binaryFileName);

// A string as a JSON string literal (quotes included).
std::string jsonQuoted(const std::string& text);

// Whether two folders (UTF-8) are the same for Windows: "\" and "/" alike,
// ASCII letters in any case, trailing separators ignored.
bool sameFolder(const std::string& a, const std::string& b);

// Whether the scene application with this key is a game: not the runtime's
// own (compositor, system interface, overlays, its web helper), not the
// companion, not none.
bool isGameKey(const std::string& key);

}  // namespace vr_application
