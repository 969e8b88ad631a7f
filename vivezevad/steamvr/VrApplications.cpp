/*
 * Connects the companion to the runtime's applications interface and keeps its registration there.
 * attach keeps the first entry of vr::IVRApplications_Versions that the runtime both accepts and
 * returns. Every later member works through that pointer and returns early when it is null.
 * Registering writes a manifest next to the program and hands its path to the runtime. A
 * registration whose working directory names another folder is removed and made again, with its
 * auto-launch flag carried over. removeVrRegistration wraps a whole utility session around the
 * removal.
 */
#include "VrApplications.h"

#include <windows.h>

#include <vector>

#include "../common/FileReplace.h"
#include "../common/Log.h"
#include "../common/SystemText.h"
#include "VrApplication.h"

namespace {

// Takes the text after the last backslash or slash. With neither, npos + 1 wraps to 0 and the
// whole path is kept: C:\a\b.exe gives "b.exe", and b.exe stays "b.exe".
std::string fileNameOf(const std::wstring& path) { return toUtf8(path.substr(path.find_last_of(L"\\/") + 1)); }

// Log wording for the runtime's application errors; any value without a case comes out as "error "
// followed by its number.
std::string errorName(vr::EVRApplicationError error) {
    switch (error) {
        case vr::VRApplicationError_None:
            return "none";
        case vr::VRApplicationError_AppKeyAlreadyExists:
            return "key already exists";
        case vr::VRApplicationError_NoManifest:
            return "no manifest";
        case vr::VRApplicationError_UnknownApplication:
            return "unknown application";
        case vr::VRApplicationError_InvalidManifest:
            return "invalid manifest";
        case vr::VRApplicationError_BufferTooSmall:
            return "buffer too small";
    }
    return "error " + std::to_string(static_cast<int>(error));
}

}  // namespace

// The manifest sits in the program folder, so a moved program leaves a registration that names its
// old folder, which ensureRegistered detects.
std::wstring vrManifestPath() { return programFolder() + L"\\" + vr_application::kManifestFileName; }

// Clears the pointer first so a failed attach leaves attached() false. The name of the interface
// found is kept in version_ for sceneGame.
bool VrApplications::attach() {
    applications_ = nullptr;
    for (const char* candidate : vr::IVRApplications_Versions) {
        vr::EVRInitError ignored = vr::VRInitError_None;
        if (!VR_IsInterfaceVersionValid(candidate)) continue;
        applications_ = static_cast<vr::IVRApplications*>(VR_GetGenericInterface(candidate, &ignored));
        if (applications_) {
            version_ = candidate;
            return true;
        }
    }
    logLine(
        "VR runtime : no applications interface (tried versions 008, 007, 006): no registration, no game presets\n");
    return false;
}

// Reads into MAX_PATH * 3 bytes first. When the runtime reports BufferTooSmall with a larger need
// below 65536, the buffer is resized to that need and read once more. Any other error, or a need
// of 65536 or more, returns an empty string with `error` holding the runtime's code.
std::string VrApplications::property(const char* key, vr::EVRApplicationProperty which,
                                     vr::EVRApplicationError& error) {
    std::vector<char> buffer(MAX_PATH * 3);
    for (int tries = 0; tries < 2; ++tries) {
        error = vr::VRApplicationError_None;
        uint32_t needed = applications_->GetApplicationPropertyString(key, which, buffer.data(),
                                                                      static_cast<uint32_t>(buffer.size()), &error);
        if (error == vr::VRApplicationError_BufferTooSmall && needed > buffer.size() && needed < 65536) {
            buffer.assign(needed, '\0');
            continue;
        }
        if (error != vr::VRApplicationError_None) return {};
        // A terminator in the last byte keeps the conversion to std::string inside the buffer even
        // if the runtime filled every byte.
        buffer.back() = '\0';
        return buffer.data();
    }
    return {};
}

// The file is written before the runtime is told of it, since the runtime gets only its path. Any
// result other than Replaced counts as failure, and GetLastError goes into the log.
bool VrApplications::addManifest() {
    const std::wstring manifest = vrManifestPath();
    if (replaceFileWhole(manifest, vr_application::manifestJson(fileNameOf(programPath()))) !=
        FileReplaceResult::Replaced) {
        logLineW(L"VR runtime : the manifest %ls could not be written (error %lu): not registered\n", manifest.c_str(),
                 GetLastError());
        return false;
    }
    // The false argument asks for a lasting registration, not a temporary one.
    const vr::EVRApplicationError error = applications_->AddApplicationManifest(toUtf8(manifest).c_str(), false);
    if (error != vr::VRApplicationError_None) {
        logLine("VR runtime : the runtime refused the manifest (%s): not registered\n", errorName(error).c_str());
        return false;
    }
    logLineW(L"VR runtime : registered with the runtime (%ls)\n", manifest.c_str());
    return true;
}

// A known key whose working directory matches this folder (by vr_application::sameFolder) needs
// nothing. A mismatch, or an unreadable property, leads to re-registration. An unknown key is
// simply added.
bool VrApplications::ensureRegistered() {
    if (!applications_) return false;
    const std::string folder = toUtf8(programFolder());
    if (applications_->IsApplicationInstalled(vr_application::kAppKey)) {
        vr::EVRApplicationError error = vr::VRApplicationError_None;
        const std::string registered =
            property(vr_application::kAppKey, vr::VRApplicationProperty_WorkingDirectory_String, error);
        if (error == vr::VRApplicationError_None && vr_application::sameFolder(registered, folder)) return true;
        // Moved (or copied): the registration names the old folder.
        logLine("VR runtime : registered from %s, the program is now in %s: registering it again\n",
                registered.empty() ? "an unknown folder" : registered.c_str(), folder.c_str());
        const std::string oldManifest = registered + "\\" + toUtf8(vr_application::kManifestFileName);
        // The user's choice to start with the runtime moves with the program.
        const bool autoLaunched = applications_->GetApplicationAutoLaunch(vr_application::kAppKey);
        // The flag was read above, before this removal, and is set again only after addManifest
        // succeeds. If adding fails, the old registration is already gone and false is returned.
        applications_->RemoveApplicationManifest(oldManifest.c_str());
        if (!addManifest()) return false;
        if (autoLaunched) setAutoLaunch(true);
        return true;
    }
    return addManifest();
}

// An unknown key counts as success. Otherwise the runtime is asked again after the removal, and
// its answer alone decides the result; the removal's error code only feeds the log.
bool VrApplications::removeRegistration() {
    if (!applications_) return false;
    if (!applications_->IsApplicationInstalled(vr_application::kAppKey)) {
        logLine("VR runtime : not registered, nothing to remove\n");
        return true;
    }
    vr::EVRApplicationError error = vr::VRApplicationError_None;
    std::string folder = property(vr_application::kAppKey, vr::VRApplicationProperty_WorkingDirectory_String, error);
    // When the working directory cannot be read, this program's own folder is taken as the
    // manifest's home.
    if (folder.empty()) folder = toUtf8(programFolder());
    const std::string manifest = folder + "\\" + toUtf8(vr_application::kManifestFileName);
    error = applications_->RemoveApplicationManifest(manifest.c_str());
    const bool gone = !applications_->IsApplicationInstalled(vr_application::kAppKey);
    if (gone)
        logLine("VR runtime : registration removed (%s)\n", manifest.c_str());
    else
        logLine("VR runtime : the registration could not be removed (%s)\n", errorName(error).c_str());
    return gone;
}

bool VrApplications::autoLaunch() {
    return applications_ && applications_->GetApplicationAutoLaunch(vr_application::kAppKey);
}

bool VrApplications::setAutoLaunch(bool on) {
    if (!applications_) return false;
    const vr::EVRApplicationError error = applications_->SetApplicationAutoLaunch(vr_application::kAppKey, on);
    if (error != vr::VRApplicationError_None) {
        logLine("VR runtime : the runtime refused to %s the start with it (%s)\n", on ? "turn on" : "turn off",
                errorName(error).c_str());
        return false;
    }
    return true;
}

// Maps the scene's process (0 means none) to an application key and keeps it only when
// vr_application::isGameKey accepts it. The name falls back to the key when it is empty or
// unreadable. Every failure yields an empty Game.
VrApplications::Game VrApplications::sceneGame() {
    if (!applications_) return {};
    const uint32_t process = vr::currentSceneProcessId(*applications_, version_);
    if (process == 0) return {};
    char key[vr::k_unMaxApplicationKeyLength] = "";
    if (applications_->GetApplicationKeyByProcessId(process, key, sizeof key) != vr::VRApplicationError_None) return {};
    key[sizeof key - 1] = '\0';
    if (!vr_application::isGameKey(key)) return {};
    vr::EVRApplicationError error = vr::VRApplicationError_None;
    std::string name = property(key, vr::VRApplicationProperty_Name_String, error);
    return {key, name.empty() ? key : name};
}

// result starts at 1. It becomes 0 when no runtime is installed or the registration is gone, and 2
// when the runtime kept it; a failed init or attach leaves 1. The runtime is shut down whenever a
// start was tried, and the manifest file is deleted only on 0.
int removeVrRegistration() {
    int result = 1;
    vr::EVRInitError error = vr::VRInitError_None;
    if (!VR_IsRuntimeInstalled()) {
        logLine("VR runtime : not installed, no registration to remove\n");
        result = 0;
    } else {
        VR_InitInternal2(&error, vr::VRApplication_Utility, nullptr);
        if (error != vr::VRInitError_None) {
            const char* text = VR_GetVRInitErrorAsEnglishDescription(error);
            logLine("VR runtime : the registration was not removed: the runtime did not start (%s)\n",
                    text ? text : "");
        } else {
            VrApplications applications;
            if (applications.attach()) result = applications.removeRegistration() ? 0 : 2;
            applications.detach();
        }
        VR_ShutdownInternal();
    }
    if (result == 0) DeleteFileW(vrManifestPath().c_str());
    return result;
}
