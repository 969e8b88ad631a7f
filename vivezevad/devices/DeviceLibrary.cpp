#include "DeviceLibrary.h"

#include "../common/Log.h"
#include "TalonixApi.h"

DeviceLibrary& deviceLibrary() { return ProcessWide<DeviceLibrary>::get(); }

DeviceLibrary* existingDeviceLibrary() { return ProcessWide<DeviceLibrary>::existing(); }

DeviceLibrary::DeviceLibrary() { InitRifle(); }

void DeviceLibrary::notifyKick(int power) {
    if (!notifyKnucklesFix) return;
    if (KickListener listener = kickListener.load()) listener(power & 0xFF);
}

void DeviceLibrary::kick(int power, int32_t channelCode) {
    logLine("Talonix : kick : power = %d\n", power & 0xFF);
    notifyKick(power);
    KickChannel(static_cast<uint8_t>(power), channelCode);
}

void DeviceLibrary::rumble(int power, float durationSeconds, int32_t channelCode) {
    logLine("Talonix : rumble : power = %d ; duration = %f\n", power & 0xFF, static_cast<double>(durationSeconds));
    RumbleChannel(static_cast<uint8_t>(power), durationSeconds, channelCode);
}

void DeviceLibrary::kickAndRumble(int kickPower, int rumblePower, float durationSeconds, int32_t channelCode) {
    logLine("Talonix : kick : power = %d | rumble : power = %d ; duration = %f\n", kickPower & 0xFF,
            rumblePower & 0xFF, static_cast<double>(durationSeconds));
    notifyKick(kickPower);
    ShotChannel(static_cast<uint8_t>(kickPower), static_cast<uint8_t>(rumblePower), durationSeconds, channelCode);
}

void DeviceLibrary::stopAll() { Rumble(0, 0.0f); }

void DeviceLibrary::setActive(bool on) { SetActive(on ? 1 : 0); }

void DeviceLibrary::testDevice(TalonixDeviceRecord* device) { TestDevice(device); }

TalonixList* DeviceLibrary::devices() { return GetDevices(); }
