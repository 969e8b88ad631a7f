// The library's exports. Each one hands over to the ClientSession and lets
// no exception out of the DLL.
#include "ClientSession.h"
#include "OpenVrAbi.h"

using openvr_client::ClientSession;

bool __cdecl VR_IsRuntimeInstalled() {
    // Every export catches all exceptions and returns a fixed failure value instead of letting one
    // leave the library.
    try {
        return ClientSession::instance().isRuntimeInstalled();
    } catch (...) {
        return false;
    }
}

bool __cdecl VR_IsHmdPresent() {
    try {
        return ClientSession::instance().isHmdPresent();
    } catch (...) {
        return false;
    }
}

uint32_t __cdecl VR_InitInternal2(vr::EVRInitError* peError, vr::EVRApplicationType eApplicationType,
                                  const char* pStartupInfo) {
    try {
        return ClientSession::instance().init(peError, eApplicationType, pStartupInfo);
    } catch (...) {
        // When the caller passed an error pointer, it gets Unknown and the token is 0.
        if (peError) *peError = vr::VRInitError_Unknown;
        return 0;
    }
}

bool __cdecl VR_IsInterfaceVersionValid(const char* pchInterfaceVersion) {
    try {
        return ClientSession::instance().isInterfaceVersionValid(pchInterfaceVersion);
    } catch (...) {
        return false;
    }
}

uint32_t __cdecl VR_GetInitToken() {
    try {
        return ClientSession::instance().initToken();
    } catch (...) {
        return 0;
    }
}

void* __cdecl VR_GetGenericInterface(const char* pchInterfaceVersion, vr::EVRInitError* peError) {
    try {
        return ClientSession::instance().genericInterface(pchInterfaceVersion, peError);
    } catch (...) {
        // As with init, a thrown error becomes Unknown plus a null interface.
        if (peError) *peError = vr::VRInitError_Unknown;
        return nullptr;
    }
}

const char* __cdecl VR_GetVRInitErrorAsEnglishDescription(vr::EVRInitError error) {
    try {
        return ClientSession::instance().englishDescription(error);
    } catch (...) {
        // A string literal has static storage, so this pointer stays valid after return like the
        // normal result.
        return "VRInitError_Unknown";
    }
}

void __cdecl VR_ShutdownInternal() {
    try {
        // Errors during shutdown are swallowed; the caller gets no signal.
        ClientSession::instance().shutdown();
    } catch (...) {
    }
}
