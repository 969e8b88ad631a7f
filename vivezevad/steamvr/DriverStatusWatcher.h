// Watches whether the VR driver (the hook library in the VR server) runs
// and applies the companion's knuckles-fix settings, and restores them when
// it has lost them: the driver's start writes its own record over what the
// companion published before the VR server started.
//
// A thread of its own looks about every 250 ms at "VEXA_SI_DATA_W", the
// record the driver applies, which it writes every 10 ms. It opens that
// section only when it exists, never makes it and keeps no handle between
// looks, so the section still goes with the VR server. With no driver
// running it reads the VR runtime's settings (only reads them), which may
// have turned the driver off. Nothing here takes a lock of the kick path:
// the published record is read lock-free and a republication is a request
// to the publisher thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "../common/Listener.h"
#include "../common/ProcessWide.h"
#include "DriverStatus.h"

class DriverStatusWatcher {
public:
    // What the watcher found last; any thread.
    driver_status::State state() const { return current_.load(); }
    // Told on the watcher's thread after each change of state.
    Notifier<>& changes() { return changes_; }
    // Ends the watching (the way out); the thread ends by itself.
    void stop();

private:
    friend class ProcessWide<DriverStatusWatcher>;
    DriverStatusWatcher();

    static DWORD WINAPI watcherMain(void* self);
    void watch();
    // One look; returns the milliseconds until the next.
    DWORD checkOnce();
    void report(driver_status::State state);
    bool runtimeTurnsDriverOff();

    // A file whose content is parsed again only when it changed.
    struct WatchedFile {
        std::wstring path;
        bool present = false;
        ULONGLONG written = 0;
        ULONGLONG size = 0;
        // Whether the file appeared, went or changed since the last call.
        bool changed();
    };

    driver_status::Tracker tracker_;
    std::atomic<driver_status::State> current_{driver_status::State::Unknown};
    Notifier<> changes_;
    std::atomic<bool> stopping_{false};
    HANDLE stopEvent_ = nullptr;
    WatchedFile pathRegistry_;
    WatchedFile runtimeSettings_;
    driver_status::RuntimeDriverSwitch runtimeSwitch_;
};

// Creates the watcher on first call: one look at once, then its thread.
DriverStatusWatcher& driverStatusWatcher();
DriverStatusWatcher* existingDriverStatusWatcher();

// Where the VR runtime's path registry lives:
// <local application data>\openvr\openvrpaths.vrpath (empty when unknown).
std::wstring runtimePathRegistryFile();
