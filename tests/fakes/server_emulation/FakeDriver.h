// Exports of the fake tracking driver (driver_lighthouse.dll of the VR
// server emulation). Its file calls are made from inside the driver
// module, as the real driver's are. Resolve them with GetProcAddress.
#pragma once

#include <windows.h>

#include <string>

extern "C" {
// The driver entry point: "IServerTrackedDeviceProvider_004" and
// "IVRWatchdogProvider_001" give an object and set *returnCode to 0; any
// other name gives null and 105. returnCode may be null.
typedef void* (*HmdDriverFactoryFn)(const char* interfaceName, int* returnCode);
// CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share read/write,
// OPEN_EXISTING, FILE_FLAG_OVERLAPPED when overlapped is not 0).
typedef HANDLE (*FakeDriverOpenFn)(const char* path, int overlapped);
// ReadFile with no OVERLAPPED; bytesRead may be null.
typedef BOOL (*FakeDriverReadFn)(HANDLE file, void* buffer, DWORD size, DWORD* bytesRead);
// ReadFile with an OVERLAPPED (and null bytes-read), then GetOverlappedResult.
typedef BOOL (*FakeDriverReadBeginFn)(HANDLE file, void* buffer, DWORD size, OVERLAPPED* overlapped);
typedef BOOL (*FakeDriverReadEndFn)(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
typedef BOOL (*FakeDriverCloseFn)(HANDLE file);
// CancelIoEx of one overlapped call.
typedef BOOL (*FakeDriverCancelFn)(HANDLE file, OVERLAPPED* overlapped);
// An overlapped pipe ioctl (FSCTL_PIPE_PEEK) into `out`.
typedef BOOL (*FakeDriverPeekFn)(HANDLE file, OVERLAPPED* overlapped, void* out, DWORD size);
// NtClose, past CloseHandle; returns the status.
typedef LONG (*FakeDriverNtCloseFn)(HANDLE file);
// How often HmdDriverFactory ran.
typedef int (*FakeDriverFactoryCallsFn)();
}

// The fake driver's exports, resolved from a loaded copy of it.
struct FakeDriver {
    HMODULE module = nullptr;
    HmdDriverFactoryFn factory = nullptr;
    FakeDriverOpenFn open = nullptr;
    FakeDriverReadFn read = nullptr;
    FakeDriverReadBeginFn readBegin = nullptr;
    FakeDriverReadEndFn readEnd = nullptr;
    FakeDriverCloseFn close = nullptr;
    FakeDriverFactoryCallsFn factoryCalls = nullptr;
    FakeDriverCancelFn cancel = nullptr;
    FakeDriverPeekFn peek = nullptr;
    FakeDriverNtCloseFn ntClose = nullptr;

    // Loads the copy at `path` (or finds it loaded); true when every export is there.
    bool load(const std::wstring& path) {
        module = LoadLibraryW(path.c_str());
        if (!module) return false;
        resolve("HmdDriverFactory", factory);
        resolve("FakeDriverOpen", open);
        resolve("FakeDriverRead", read);
        resolve("FakeDriverReadBegin", readBegin);
        resolve("FakeDriverReadEnd", readEnd);
        resolve("FakeDriverClose", close);
        resolve("FakeDriverFactoryCalls", factoryCalls);
        resolve("FakeDriverCancel", cancel);
        resolve("FakeDriverPeek", peek);
        resolve("FakeDriverNtClose", ntClose);
        return factory && open && read && readBegin && readEnd && close && factoryCalls && cancel && peek && ntClose;
    }

private:
    template <typename Function>
    void resolve(const char* name, Function& out) {
        out = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};
