// The one object through which every kick and rumble reaches the device
// library Talonix_API_x32: it bounds each power by the channel's "Maximum
// power" (PowerCap.h), logs the output and tells the knuckles-fix timer
// about kicks. Called from many threads at once, without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include "../common/ProcessWide.h"

struct TalonixList;
struct TalonixDeviceRecord;

class DeviceLibrary {
public:
    // Told of every kick while notifyKnucklesFix is set (the knuckles-fix
    // publisher registers itself here).
    using KickListener = void (*)(int power);

    void kick(int power, int32_t channelCode);
    void rumble(int power, float durationSeconds, int32_t channelCode);
    void kickAndRumble(int kickPower, int rumblePower, float durationSeconds, int32_t channelCode);
    void stopAll();
    // The way out: every later kick and rumble is dropped, and outputs
    // already under way are waited for (briefly), so that the stopAll that
    // follows is the last word to the devices.
    void refuseOutputs();
    void setActive(bool on);
    void testDevice(TalonixDeviceRecord* device);
    TalonixList* devices();

    void setKickListener(KickListener listener) { kickListener_ = listener; }
    // Told of every output after the device library has it (the kick
    // animation registers itself here once it exists): kicks, rumbles, and
    // for a kick and rumble the kick, then the rumble.
    using KickObserver = void (*)(int power);
    using RumbleObserver = void (*)(int power, float durationSeconds);
    void setOutputObserver(KickObserver kicked, RumbleObserver rumbled) {
        kickObserver_ = kicked;
        rumbleObserver_ = rumbled;
    }

    std::atomic<bool> notifyKnucklesFix{true};

private:
    friend class ProcessWide<DeviceLibrary>;
    DeviceLibrary();  // prepares the device library (InitRifle)

    void notifyKick(int power);
    bool enterOutput();
    void leaveOutput() { --outputsUnderWay_; }

    std::atomic<KickListener> kickListener_{nullptr};
    std::atomic<KickObserver> kickObserver_{nullptr};
    std::atomic<RumbleObserver> rumbleObserver_{nullptr};
    void observeKick(int power);
    void observeRumble(int power, float durationSeconds);
    std::atomic<bool> refusing_{false};
    std::atomic<int> outputsUnderWay_{0};
};

// Creates the device library binding on first call.
DeviceLibrary& deviceLibrary();
// The binding if it has been created, else null (used on the way out).
DeviceLibrary* existingDeviceLibrary();
