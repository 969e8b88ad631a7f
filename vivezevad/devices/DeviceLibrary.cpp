#include "DeviceLibrary.h"

#include <windows.h>

#include "../common/Log.h"
#include "TalonixApi.h"

DeviceLibrary& deviceLibrary() { return ProcessWide<DeviceLibrary>::get(); }

DeviceLibrary* existingDeviceLibrary() { return ProcessWide<DeviceLibrary>::existing(); }

DeviceLibrary::DeviceLibrary() { InitRifle(); }

void DeviceLibrary::notifyKick(int power) {
    if (!notifyKnucklesFix) return;
    if (KickListener listener = kickListener.load()) listener(power & 0xFF);
}

void DeviceLibrary::observeKick(int power) {
    if (KickObserver observer = kickObserver.load()) observer(power & 0xFF);
}

void DeviceLibrary::observeRumble(int power, float durationSeconds) {
    if (RumbleObserver observer = rumbleObserver.load()) observer(power & 0xFF, durationSeconds);
}

bool DeviceLibrary::enterOutput() {
    ++outputsUnderWay;
    if (!refusing) return true;
    --outputsUnderWay;
    return false;
}

void DeviceLibrary::refuseOutputs() {
    refusing = true;
    for (int waited = 0; outputsUnderWay > 0 && waited < 200; ++waited) Sleep(1);
}

void DeviceLibrary::kick(int power, int32_t channelCode) {
    if (!enterOutput()) return;
    logLine("Talonix : kick : power = %d\n", power & 0xFF);
    notifyKick(power);
    KickChannel(static_cast<uint8_t>(power), channelCode);
    observeKick(power);
    leaveOutput();
}

void DeviceLibrary::rumble(int power, float durationSeconds, int32_t channelCode) {
    if (!enterOutput()) return;
    logLine("Talonix : rumble : power = %d ; duration = %f\n", power & 0xFF, static_cast<double>(durationSeconds));
    RumbleChannel(static_cast<uint8_t>(power), durationSeconds, channelCode);
    observeRumble(power, durationSeconds);
    leaveOutput();
}

void DeviceLibrary::kickAndRumble(int kickPower, int rumblePower, float durationSeconds, int32_t channelCode) {
    if (!enterOutput()) return;
    logLine("Talonix : kick : power = %d | rumble : power = %d ; duration = %f\n", kickPower & 0xFF,
            rumblePower & 0xFF, static_cast<double>(durationSeconds));
    notifyKick(kickPower);
    ShotChannel(static_cast<uint8_t>(kickPower), static_cast<uint8_t>(rumblePower), durationSeconds, channelCode);
    observeKick(kickPower);
    observeRumble(rumblePower, durationSeconds);
    leaveOutput();
}

void DeviceLibrary::stopAll() { Rumble(0, 0.0f); }

void DeviceLibrary::setActive(bool on) { SetActive(on ? 1 : 0); }

void DeviceLibrary::testDevice(TalonixDeviceRecord* device) { TestDevice(device); }

TalonixList* DeviceLibrary::devices() { return GetDevices(); }
