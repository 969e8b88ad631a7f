// The one object through which every kick and rumble reaches the device
// library Talonix_API_x32: it bounds each power by the channel's "Maximum
// power" (PowerCap.h), logs the output and tells its listener of each one
// (the start-up code shows what that causes). Called from many threads at
// once, without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include "../common/Listener.h"
#include "../common/ProcessWide.h"

struct TalonixList;
struct TalonixDeviceRecord;

// An output as the device library's listener hears of it, with the powers
// as sent (bound by the channel's cap, 0..255). A kick is told twice: just
// before the device library has it (KickComing, only while
// notifyKnucklesFix is set: the knuckles fix's freeze must start before the
// recoil), and once it was handed over (Kicked). A kick and rumble is
// KickComing, then Kicked, then Rumbled.
struct DeviceOutput {
    enum class Kind { KickComing, Kicked, Rumbled };
    Kind kind;
    int power;
    float durationSeconds;  // Rumbled only
};

class DeviceLibrary {
public:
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

    // Told of every output, on the thread that makes it.
    Notifier<const DeviceOutput&>& outputs() { return outputs_; }

    std::atomic<bool> notifyKnucklesFix{true};

private:
    friend class ProcessWide<DeviceLibrary>;
    DeviceLibrary();  // prepares the device library (InitRifle)

    bool enterOutput();
    void leaveOutput() { --outputsUnderWay_; }
    void tellKickComing(int power);
    void tellKicked(int power) { outputs_.notify({DeviceOutput::Kind::Kicked, power, 0.0f}); }
    void tellRumbled(int power, float durationSeconds) {
        outputs_.notify({DeviceOutput::Kind::Rumbled, power, durationSeconds});
    }

    Notifier<const DeviceOutput&> outputs_;
    std::atomic<bool> refusing_{false};
    std::atomic<int> outputsUnderWay_{0};
};

// Creates the device library binding on first call.
DeviceLibrary& deviceLibrary();
// The binding if it has been created, else null (used on the way out).
DeviceLibrary* existingDeviceLibrary();
