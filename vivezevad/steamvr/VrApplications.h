// The runtime's applications interface, as the companion uses it: its own
// registration (so that the runtime may start it), the runtime's
// auto-launch flag for it, and the game that renders the scene. Used by the
// runtime client's poll thread under its lock, between a connection and
// the client's shutdown.
#pragma once

#include <string>

#include "OpenVrAbi.h"

class VrApplications {
public:
    // After a connection: takes the newest version of the interface the
    // runtime serves; false (and one log line) when it serves none.
    bool attach();
    // Before the client is shut down: the interface is never used again.
    void detach() { applications_ = nullptr; }
    bool attached() const { return applications_ != nullptr; }

    // Registers the companion when the runtime does not know it, or knows
    // it in another folder (the program moved); true when it is registered
    // here now.
    bool ensureRegistered();
    // The uninstaller's removal: true when no registration is left.
    bool removeRegistration();

    // The runtime's flag: whether it starts the companion with itself.
    bool autoLaunch();
    // Sets it; false when the runtime refused.
    bool setAutoLaunch(bool on);

    // The game in the scene now: its key and name, or empty for none.
    struct Game {
        std::string key, name;
    };
    Game sceneGame();

private:
    std::string property(const char* key, vr::EVRApplicationProperty property, vr::EVRApplicationError& error);
    bool addManifest();

    vr::IVRApplications* applications_ = nullptr;
    const char* version_ = nullptr;
};

// The manifest's full path (in the program folder).
std::wstring vrManifestPath();

// The uninstaller's call (the program started with
// vr_application::kRemoveRegistrationArgument): connects to the runtime,
// removes the companion's registration and deletes the manifest. The exit
// code: 0 nothing registered any more, 1 the runtime could not be reached
// (not installed or not starting), 2 it kept the registration.
int removeVrRegistration();
