// A fake VR runtime installed for one test: a temporary runtime folder with
// the fake client library as bin\vrclient.dll, the control block it obeys,
// and the environment that makes openvr_api.dll (ours or the runtime's own)
// find it. Processes started while it lives inherit that environment.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "FakeVrControl.h"
#include "OpenVrAbi.h"

namespace fake_vr {

class FakeVrRuntime {
public:
    // Lays out the runtime folder and points VR_OVERRIDE, VR_CONFIG_PATH and
    // VR_LOG_PATH at it (no path registry file needed). The fake comes
    // from `fakeLibrary`, by default fake_vrclient.dll beside the running program.
    explicit FakeVrRuntime(const std::wstring& fakeLibrary = {});
    ~FakeVrRuntime();  // clears the environment, removes the folder
    FakeVrRuntime(const FakeVrRuntime&) = delete;
    FakeVrRuntime& operator=(const FakeVrRuntime&) = delete;

    const std::wstring& root() const { return root_; }  // no trailing backslash
    const std::wstring& mappingName() const { return mappingName_; }

    // Instead of the overrides: a path registry file with `json` (UTF-8),
    // named by VR_PATHREG_OVERRIDE; "$RUNTIME" in it becomes root() with
    // JSON-escaped backslashes.
    void usePathRegistry(std::string_view json);
    // Neither overrides nor a registry file: VR_PATHREG_OVERRIDE names a file that does not exist.
    void useNoPathRegistry();
    // The overrides, with VR_OVERRIDE naming `runtimeFolder`.
    void useOverrides(const std::wstring& runtimeFolder);

    // Replaces bin\vrclient.dll with another file, or removes it / bin\.
    void replaceClientLibrary(const std::wstring& source);
    void removeClientLibrary();
    void removeBinFolder();

    void setHmdPresent(bool present);
    // Init returns `error` for the next `attempts` calls (negative: always).
    void failInit(vr::EVRInitError error, int attempts);
    void setFactoryMode(FactoryMode mode);
    void setRole(vr::TrackedDeviceIndex_t device, int role);

    // Queues an event for PollNextEvent; false when the queue is full.
    bool pushEvent(const vr::VREvent_t& event);
    // A haptic-vibration event for `device`, whose role becomes `role`.
    bool pushHaptic(vr::TrackedDeviceIndex_t device, int role, float amplitude, float durationSeconds,
                    float frequency = 320.0f);

    // The runtime's quit notice, as it sends it to every client: `pid` is
    // the process it is about.
    bool pushQuit(uint32_t pid, bool forced = false);

    // The applications interface: which versions are served (by default
    // all three), the runtime's list and its scene application.
    void serveApplications(LONG versions);
    // An entry of the list as the runtime has it; `used` is 0 when the key
    // is not in the list.
    FakeApplication application(const std::string& key) const;
    // A registration from elsewhere: an entry for `key` whose manifest is
    // `manifestPath` and working directory that manifest's folder.
    void registerApplication(const std::string& key, const std::string& manifestPath, bool autoLaunch = false);
    void setAutoLaunch(const std::string& key, bool on);
    // A game in the list, running as process `processId` (0: not running).
    void addGame(const std::string& key, const std::string& name, uint32_t processId);
    // `processId` (0: none) renders the scene from now on, and the runtime
    // says so (event 404).
    bool changeScene(uint32_t processId);

    ControlBlock& control() { return *block_; }
    LONG counter(volatile LONG ControlBlock::*field) const {
        return InterlockedCompareExchange(&(block_->*field), 0, 0);
    }

private:
    std::wstring root_;
    std::wstring mappingName_;
    std::wstring registryFile_;
    HANDLE mapping_ = nullptr;
    ControlBlock* block_ = nullptr;
};

// The folder of the running program, with a trailing backslash.
std::wstring programFolder();

}  // namespace fake_vr
