// The runtime's client library (bin\vrclient.dll in the runtime folder),
// loaded and asked for its core interface. Move-only: it owns the module.
#pragma once

#include <windows.h>

#include <string>

#include "OpenVrAbi.h"

namespace openvr_client {

class RuntimeClient {
public:
    RuntimeClient() = default;
    RuntimeClient(RuntimeClient&& other) noexcept;
    RuntimeClient& operator=(RuntimeClient&& other) noexcept;
    RuntimeClient(const RuntimeClient&) = delete;
    RuntimeClient& operator=(const RuntimeClient&) = delete;
    ~RuntimeClient();  // unloads without calling Cleanup

    // Finds the runtime and loads its client: on failure *error says why
    // (110, 100, 101, 102, 104, 105) and the result is empty.
    static RuntimeClient load(vr::EVRInitError* error);

    vr::IVRClientCore_003* core() const { return core_; }
    explicit operator bool() const { return core_ != nullptr; }

    // Cleanup on the core, then unload.
    void shutdown();
    // Unload only, as after a failed Init.
    void reset();

private:
    HMODULE module_ = nullptr;
    vr::IVRClientCore_003* core_ = nullptr;
};

}  // namespace openvr_client
