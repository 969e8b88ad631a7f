// The fake tracking driver of the VR server emulation. Its file calls go
// through this module's own imports of kernel32, as the real driver's do, so
// that a hook library patching those exports sees them.
#include "FakeDriver.h"

#include <winioctl.h>

#include <atomic>
#include <cstring>

namespace {

// What the server gets for the interfaces it asks for; never called into.
struct DummyInterface {
    const char* name;
};
DummyInterface trackedDeviceProvider{"IServerTrackedDeviceProvider_004"};
DummyInterface watchdogProvider{"IVRWatchdogProvider_001"};

constexpr int kInterfaceNotFound = 105;

// A named pipe's peek (the DDK's FSCTL_PIPE_PEEK).
constexpr DWORD kPipePeek = CTL_CODE(FILE_DEVICE_NAMED_PIPE, 3, METHOD_BUFFERED, FILE_READ_DATA);

std::atomic<int> factoryCalls{0};

}  // namespace

extern "C" {

void* HmdDriverFactory(const char* interfaceName, int* returnCode) {
    factoryCalls.fetch_add(1);
    void* found = nullptr;
    for (DummyInterface* candidate : {&trackedDeviceProvider, &watchdogProvider}) {
        if (interfaceName && std::strcmp(interfaceName, candidate->name) == 0) found = candidate;
    }
    if (returnCode) *returnCode = found ? 0 : kInterfaceNotFound;
    return found;
}

HANDLE FakeDriverOpen(const char* path, int overlapped) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
}

BOOL FakeDriverRead(HANDLE file, void* buffer, DWORD size, DWORD* bytesRead) {
    return ReadFile(file, buffer, size, bytesRead, nullptr);
}

BOOL FakeDriverReadBegin(HANDLE file, void* buffer, DWORD size, OVERLAPPED* overlapped) {
    return ReadFile(file, buffer, size, nullptr, overlapped);
}

BOOL FakeDriverReadEnd(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    return GetOverlappedResult(file, overlapped, transferred, wait);
}

BOOL FakeDriverClose(HANDLE file) { return CloseHandle(file); }

BOOL FakeDriverCancel(HANDLE file, OVERLAPPED* overlapped) { return CancelIoEx(file, overlapped); }

BOOL FakeDriverPeek(HANDLE file, OVERLAPPED* overlapped, void* out, DWORD size) {
    return DeviceIoControl(file, kPipePeek, nullptr, 0, out, size, nullptr, overlapped);
}

// As a driver that closes through the native call, past CloseHandle.
LONG FakeDriverNtClose(HANDLE file) {
    using NtCloseFn = LONG(WINAPI*)(HANDLE);
    static const auto ntClose =
        reinterpret_cast<NtCloseFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtClose")));
    return ntClose ? ntClose(file) : -1;
}

int FakeDriverFactoryCalls() { return factoryCalls.load(); }

}  // extern "C"
