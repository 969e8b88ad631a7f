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
// of the path registry's external driver folders, but those the runtime's
// settings turn off (loading a driver the runtime blocked is how an add-on
// crashes the server at every start). Runs on the library's start thread,
// never under the loader lock. An early load's reference is given back as
// soon as the server loads that driver itself, so that a driver the server
// unloads (its provider failed to start) really goes; one the server never
// loads keeps it.
void preloadDrivers(HMODULE ownModule);

// From the attach on, hooks the tracking driver the moment any load of it
// (the server's or ours) maps it, before anything can call it, and takes the
// hook out when the server unloads it; the start thread's early loads then
// only add what the server has not loaded yet.
void watchDriverLoads();
void stopWatchingDriverLoads();

// Hooks the entry point of every loaded tracking driver module not yet
// hooked (at most kFactorySlots in a process).
void hookDriverFactories();

// Loads "<folder>\bin\win64\driver_<name>.dll", the libraries it needs
// searched for beside it (the process's current directory is left alone),
// unless the runtime's settings turn that driver off.
void loadDriverLibrary(const std::wstring& folder, const std::wstring& name);

// Creates the registry of hooked modules (first step of the library's
// static construction).
void createDriverRegistry();

}  // namespace factories
