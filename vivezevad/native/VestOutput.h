// A haptic vest driven through a sound card: each of its two motors is fed
// by one side of a stereo output. This prepares that output: it finds the
// audio device by its exact description, opens it with DirectSound and loads
// "vibration.wav" into two buffers, one panned fully right, one fully left;
// and releases them at exit. The program plays neither buffer yet, and the
// start-up calls these only when vestOutputEnabled is set (it is not).
#pragma once

#include <windows.h>
// after windows.h, whose types they use
#include <mmsystem.h>
#include <dsound.h>

// The description of the audio output that feeds the vest.
extern const wchar_t kVestDeviceName[];

// The DirectSound entry points used (DSOUND.dll ordinals 3 and 1); tests
// put stand-ins in their place.
struct DirectSoundEntryPoints {
    HRESULT(WINAPI* enumerate)(LPDSENUMCALLBACKW callback, void* context);
    HRESULT(WINAPI* create)(const GUID* device, IDirectSound** created, IUnknown* outer);
};
void useDirectSoundEntryPoints(const DirectSoundEntryPoints& entryPoints);

// Remembers where the main window's handle is (the owner for DirectSound's
// cooperative level) and looks through the audio outputs.
void startVestOutput(HWND* mainWindow);
// The enumeration's callback: sets up the output whose description matches
// exactly. Always asks for the next device.
BOOL CALLBACK vestDeviceFound(GUID* device, LPCWSTR description, LPCWSTR module, void* context);
// Stops and releases both buffers and the device.
void releaseVestOutput();

// What the set-up made, for tests.
IDirectSoundBuffer* vestRightMotorBuffer();
IDirectSoundBuffer* vestLeftMotorBuffer();
