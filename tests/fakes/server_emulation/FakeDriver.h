// Exports of the fake tracking driver (driver_lighthouse.dll of the VR
// server emulation). Its file calls are made from inside the driver
// module, as the real driver's are. Resolve them with GetProcAddress.
#pragma once

#include <windows.h>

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
// How often HmdDriverFactory ran.
typedef int (*FakeDriverFactoryCallsFn)();
}
