// Makes sure the tracking driver is loaded before the server asks it for
// its interfaces, and puts the library in front of its HmdDriverFactory
// entry point; hooking that entry point also arms the file hooks.
#pragma once

#include <windows.h>

#include <string>

namespace factories {

// The OpenVR driver entry point.
using HmdDriverFactoryFn = void* (*)(const char* interfaceName, int* returnCode);

constexpr int kFactorySlots = 20;
constexpr wchar_t kTrackingDriverName[] = L"driver_lighthouse";

// Loads every driver of the drivers folder this library is installed in and
// of the path registry's external driver folders. Runs before MinHook is
// initialised.
void preloadDrivers(HMODULE ownModule);

// Hooks the entry point of every loaded tracking driver module not yet
// hooked (at most kFactorySlots in a process).
void hookDriverFactories();

// Loads "<folder>\bin\win64\driver_<name>.dll" with that folder as the
// current directory, so that the libraries it needs beside it are found.
void loadDriverLibrary(const std::wstring& folder, const std::wstring& name);

// Creates the registry of hooked modules (first step of the library's
// static construction).
void createDriverRegistry();

}  // namespace factories
