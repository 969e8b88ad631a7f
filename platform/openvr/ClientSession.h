// The process's one session with the VR runtime: the loaded runtime client
// and the init token that tells callers when their interface pointers went
// stale. Every export goes through here, under one lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "OpenVrAbi.h"
#include "RuntimeClient.h"

namespace openvr_client {

class ClientSession {
public:
    static ClientSession& instance();

    bool isRuntimeInstalled();
    bool isHmdPresent();
    // A successful init returns the new token; a failed one returns 0, keeps
    // the token and unloads the runtime client.
    uint32_t init(vr::EVRInitError* error, vr::EVRApplicationType applicationType, const char* startupInfo);
    bool isInterfaceVersionValid(const char* interfaceVersion);
    uint32_t initToken();
    void* genericInterface(const char* interfaceVersion, vr::EVRInitError* error);
    const char* englishDescription(vr::EVRInitError error);
    // Cleans up and unloads the runtime client; moves the token on even
    // when nothing was initialised.
    void shutdown();

private:
    ClientSession() = default;

    std::mutex lock_;
    RuntimeClient client_;
    uint32_t token_ = 0;
};

}  // namespace openvr_client
