/*
 * Loads the runtime's vrclient.dll and obtains its core interface. load works through a chain of
 * steps: runtime folder, bin folder, the library file, LoadLibraryExW, the factory export, then
 * the core object. Each failing step sets its own error code and returns an empty client.
 * Ownership of module_ moves by swapping in null, so only one object ever frees a given module.
 * shutdown runs the core's Cleanup before unloading, because the core's code lives inside that
 * module.
 */
#include "RuntimeClient.h"

#include <utility>

#include "PathRegistry.h"

namespace openvr_client {

RuntimeClient::RuntimeClient(RuntimeClient&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)), core_(std::exchange(other.core_, nullptr)) {}

RuntimeClient& RuntimeClient::operator=(RuntimeClient&& other) noexcept {
    // Without this check, a self-move would free the module and then take back null.
    if (this != &other) {
        reset();
        module_ = std::exchange(other.module_, nullptr);
        core_ = std::exchange(other.core_, nullptr);
    }
    return *this;
}

RuntimeClient::~RuntimeClient() { reset(); }

void RuntimeClient::reset() {
    // core_ points into the module's memory, so it is cleared before the module goes.
    core_ = nullptr;
    if (module_) FreeLibrary(std::exchange(module_, nullptr));
}

void RuntimeClient::shutdown() {
    // Cleanup has to run while the library is still loaded.
    if (core_) core_->Cleanup();
    reset();
}

// error must not be null: every path writes through it.
RuntimeClient RuntimeClient::load(vr::EVRInitError* error) {
    RuntimeClient client;
    RuntimeLocation location = findRuntime();
    if (location.error != vr::VRInitError_None) {
        *error = location.error;
        return client;
    }
    std::wstring bin = location.runtimeFolder + L"\\bin";
    if (!isDirectory(bin)) {
        *error = vr::VRInitError_Init_InstallationCorrupt;
        return client;
    }
    std::wstring library = bin + L"\\vrclient.dll";
    if (!isFile(library)) {
        *error = vr::VRInitError_Init_VRClientDLLNotFound;
        return client;
    }
    // The runtime's client finds its own dependencies beside it.
    client.module_ = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!client.module_) {
        *error = vr::VRInitError_Init_VRClientDLLNotFound;
        return client;
    }
    // GetProcAddress returns a generic function pointer. Casting through void* converts it to the
    // factory's signature.
    auto factory = reinterpret_cast<VRClientCoreFactoryFn>(
        reinterpret_cast<void*>(GetProcAddress(client.module_, vr::VRClientCoreFactoryName)));
    if (!factory) {
        // Unloads the library loaded above, so a failed load holds nothing.
        client.reset();
        *error = vr::VRInitError_Init_FactoryNotFound;
        return client;
    }
    int returnCode = 0;
    // returnCode is not inspected. Only a null object selects InterfaceNotFound.
    client.core_ = static_cast<vr::IVRClientCore_003*>(factory(vr::IVRClientCore_Version, &returnCode));
    if (!client.core_) {
        client.reset();
        *error = vr::VRInitError_Init_InterfaceNotFound;
        return client;
    }
    *error = vr::VRInitError_None;
    return client;
}

}  // namespace openvr_client
