/*
 * Routes every kick and rumble through one process-wide object. Each output is admitted by
 * enterOutput, capped by its channel's maximum power, logged, announced to listeners around the
 * library call, and released by leaveOutput. refuseOutputs uses the count of outputs under way to
 * let the last ones finish before shutdown.
 */
#include "DeviceLibrary.h"

#include <windows.h>

#include "../common/Log.h"
#include "PowerCap.h"
#include "TalonixApi.h"

DeviceLibrary& deviceLibrary() { return ProcessWide<DeviceLibrary>::get(); }

DeviceLibrary* existingDeviceLibrary() { return ProcessWide<DeviceLibrary>::existing(); }

DeviceLibrary::DeviceLibrary() { InitRifle(); }

void DeviceLibrary::tellKickComing(int power) {
    if (notifyKnucklesFix) outputs_.notify({DeviceOutput::Kind::KickComing, power, 0.0f});
}

bool DeviceLibrary::enterOutput() {
    // The count rises before refusing_ is read. An output therefore either sees the refusal and
    // backs out, or is already counted when refuseOutputs waits, so none slips past the wait.
    ++outputsUnderWay_;
    if (!refusing_) return true;
    --outputsUnderWay_;
    return false;
}

void DeviceLibrary::refuseOutputs() {
    refusing_ = true;
    // The wait lasts at most about 200 one-millisecond sleeps; an output still under way after
    // that is no longer waited for.
    for (int waited = 0; outputsUnderWay_ > 0 && waited < 200; ++waited) Sleep(1);
}

// Every power is bound by the channel's "Maximum power" here, before the
// call, and what was sent is what the log and the listener are told.
void DeviceLibrary::kick(int power, int32_t channelCode) {
    if (!enterOutput()) return;
    const uint8_t sent = cappedPower(power, channelPowerCap(channelCode));
    logLine("Talonix : kick : power = %d\n", sent);
    // KickComing goes out before the library call so that listeners can act ahead of the recoil;
    // Kicked follows the call.
    tellKickComing(sent);
    KickChannel(sent, channelCode);
    tellKicked(sent);
    leaveOutput();
}

void DeviceLibrary::rumble(int power, float durationSeconds, int32_t channelCode) {
    if (!enterOutput()) return;
    const uint8_t sent = cappedPower(power, channelPowerCap(channelCode));
    logLine("Talonix : rumble : power = %d ; duration = %f\n", sent, static_cast<double>(durationSeconds));
    RumbleChannel(sent, durationSeconds, channelCode);
    tellRumbled(sent, durationSeconds);
    leaveOutput();
}

void DeviceLibrary::kickAndRumble(int kickPower, int rumblePower, float durationSeconds, int32_t channelCode) {
    if (!enterOutput()) return;
    const int32_t cap = channelPowerCap(channelCode);
    const uint8_t kickSent = cappedPower(kickPower, cap);
    const uint8_t rumbleSent = cappedPower(rumblePower, cap);
    logLine("Talonix : kick : power = %d | rumble : power = %d ; duration = %f\n", kickSent, rumbleSent,
            static_cast<double>(durationSeconds));
    tellKickComing(kickSent);
    ShotChannel(kickSent, rumbleSent, durationSeconds, channelCode);
    tellKicked(kickSent);
    tellRumbled(rumbleSent, durationSeconds);
    leaveOutput();
}

void DeviceLibrary::stopAll() { Rumble(0, 0.0f); }

void DeviceLibrary::setActive(bool on) { SetActive(on ? 1 : 0); }

void DeviceLibrary::testDevice(TalonixDeviceRecord* device) { TestDevice(device); }

TalonixList* DeviceLibrary::devices() { return GetDevices(); }
