#include "ClientSession.h"

#include "ErrorText.h"
#include "PathRegistry.h"

namespace openvr_client {

ClientSession& ClientSession::instance() {
    // Never destroyed: at process exit the loader lock is held, and the
    // runtime client must not be unloaded from under it.
    static ClientSession* session = new ClientSession;
    return *session;
}

bool ClientSession::isRuntimeInstalled() { return findRuntime().error == vr::VRInitError_None; }

bool ClientSession::isHmdPresent() {
    std::lock_guard guard(lock_);
    if (client_) return client_.core()->BIsHmdPresent();
    // Without a session the runtime client is loaded just for the question.
    vr::EVRInitError error = vr::VRInitError_None;
    RuntimeClient probe = RuntimeClient::load(&error);
    return probe && probe.core()->BIsHmdPresent();
}

uint32_t ClientSession::init(vr::EVRInitError* error, vr::EVRApplicationType applicationType, const char* startupInfo) {
    std::lock_guard guard(lock_);
    // A second init replaces the running session.
    client_.shutdown();
    vr::EVRInitError result = vr::VRInitError_None;
    RuntimeClient client = RuntimeClient::load(&result);
    if (client) {
        result = client.core()->Init(applicationType, startupInfo);
        if (result == vr::VRInitError_None) client_ = std::move(client);
    }
    if (error) *error = result;
    if (result != vr::VRInitError_None) return 0;
    return ++token_;
}

bool ClientSession::isInterfaceVersionValid(const char* interfaceVersion) {
    std::lock_guard guard(lock_);
    if (!client_ || !interfaceVersion) return false;
    return client_.core()->IsInterfaceVersionValid(interfaceVersion) == vr::VRInitError_None;
}

uint32_t ClientSession::initToken() {
    std::lock_guard guard(lock_);
    return token_;
}

void* ClientSession::genericInterface(const char* interfaceVersion, vr::EVRInitError* error) {
    std::lock_guard guard(lock_);
    vr::EVRInitError result = vr::VRInitError_None;
    void* object = nullptr;
    if (!client_) {
        result = vr::VRInitError_Init_NotInitialized;
    } else if (!interfaceVersion) {
        result = vr::VRInitError_Init_InvalidInterface;
    } else {
        object = client_.core()->GetGenericInterface(interfaceVersion, &result);
        if (!object && result == vr::VRInitError_None) result = vr::VRInitError_Init_InterfaceNotFound;
    }
    if (error) *error = result;
    return object;
}

const char* ClientSession::englishDescription(vr::EVRInitError error) {
    std::lock_guard guard(lock_);
    // While a session runs, the runtime words its own errors.
    if (client_) {
        if (const char* text = client_.core()->GetEnglishStringForHmdError(error)) return text;
    }
    return openvr_client::englishDescription(error);
}

void ClientSession::shutdown() {
    std::lock_guard guard(lock_);
    client_.shutdown();
    ++token_;
}

}  // namespace openvr_client
