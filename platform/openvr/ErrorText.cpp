/*
 * Maps a runtime init error to fixed English text by a linear search of a table. Codes missing
 * from the table are printed into one buffer at file level, and that buffer is returned.
 */
#include "ErrorText.h"

#include <cstdio>

namespace openvr_client {

namespace {

struct ErrorText {
    vr::EVRInitError error;
    const char* text;
};

// The search returns the first matching entry, so the order of the entries matters only if a code
// appears twice.
constexpr ErrorText kTexts[] = {
    {vr::VRInitError_None, "No Error (0)"},
    {vr::VRInitError_Unknown, "VRInitError_Unknown"},
    {vr::VRInitError_Init_InstallationNotFound, "Installation Not Found (100)"},
    {vr::VRInitError_Init_InstallationCorrupt, "Installation Corrupt (101)"},
    {vr::VRInitError_Init_VRClientDLLNotFound, "vrclient Shared Lib Not Found (102)"},
    {vr::VRInitError_Init_FileNotFound, "File Not Found (103)"},
    {vr::VRInitError_Init_FactoryNotFound, "Factory Function Not Found (104)"},
    {vr::VRInitError_Init_InterfaceNotFound, "Interface Not Found (105)"},
    {vr::VRInitError_Init_InvalidInterface, "Invalid Interface (106)"},
    {vr::VRInitError_Init_UserConfigDirectoryInvalid, "User Config Directory Invalid (107)"},
    {vr::VRInitError_Init_HmdNotFound, "Hmd Not Found (108)"},
    {vr::VRInitError_Init_NotInitialized, "Not Initialized (109)"},
    {vr::VRInitError_Init_PathRegistryNotFound, "Installation path could not be located (110)"},
    {vr::VRInitError_Init_NoServerForBackgroundApp, "Not starting vrserver for background app (121)"},
    {vr::VRInitError_Init_NotAvailableToUtilityApps, "This interface is not available to utility applications (123)"},
};

// 128 bytes hold the format with any int. Each lookup of an unknown code overwrites the text that
// an earlier caller was given.
char unknownText[128];

}  // namespace

const char* englishDescription(vr::EVRInitError error) {
    for (const ErrorText& entry : kTexts) {
        if (entry.error == error) return entry.text;
    }
    // An error of 999, for example, gives "Unknown error (999)".
    std::snprintf(unknownText, sizeof unknownText, "Unknown error (%d)", static_cast<int>(error));
    return unknownText;
}

}  // namespace openvr_client
