// Where the VR runtime is installed: the path registry file
// (openvrpaths.vrpath in the local application-data folder) and the
// environment overrides that beat it.
#pragma once

#include <string>

#include "OpenVrAbi.h"

namespace openvr_client {

struct RuntimeLocation {
    vr::EVRInitError error = vr::VRInitError_None;  // None, PathRegistryNotFound or InstallationNotFound
    std::wstring runtimeFolder;                     // without a trailing separator; set when error is None
};

// VR_PATHREG_OVERRIDE if set, else <local app data>\openvr\openvrpaths.vrpath.
std::wstring pathRegistryFile();

// The registry counts as read when its file parses as JSON, or when
// VR_OVERRIDE, VR_CONFIG_PATH and VR_LOG_PATH are all set. The runtime folder
// is VR_OVERRIDE, else the first entry of "runtime"; it must exist.
RuntimeLocation findRuntime();

bool isDirectory(const std::wstring& path);
bool isFile(const std::wstring& path);

}  // namespace openvr_client
