/*
 * Prepares a stereo DirectSound output for a vest. Entry points come from dsound.dll unless a test
 * supplied its own. Enumeration calls vestDeviceFound for each output. The one whose description
 * equals kVestDeviceName is opened exclusively, and two buffers panned right and left are filled
 * with the first bytes of vibration.wav. The device and buffers live in file-level pointers shared
 * by the callback, releaseVestOutput and the getters. startVestOutput stores the window-handle
 * location before enumerating, so the callback can set the cooperative level.
 */
#include "VestOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "../common/Log.h"

const wchar_t kVestDeviceName[] = L"Haut-parleurs (2- Realtek High Definition Audio)";

namespace {

constexpr DWORD kSampleBytes = 24000;  // 6000 stereo frames of 16 bits: about 136 ms

// This holds the location of the caller's handle variable, not the handle. It is read only when a
// device is opened, so a handle stored after startVestOutput is still used.
HWND* mainWindowHandle = nullptr;
IDirectSound* vestDevice = nullptr;
IDirectSoundBuffer* rightMotor = nullptr;
IDirectSoundBuffer* leftMotor = nullptr;
// All zero until systemEntryPoints or useDirectSoundEntryPoints fills it. Both members must be set
// before either is called.
DirectSoundEntryPoints entryPoints{};

// Entry points that are already set are kept, so replacements from useDirectSoundEntryPoints win
// over the system library. Otherwise both are looked up by ordinal, and a missing one makes the
// whole lookup fail. The module is not freed here.
bool systemEntryPoints() {
    if (entryPoints.enumerate && entryPoints.create) return true;
    HMODULE dsound = LoadLibraryW(L"dsound.dll");
    if (!dsound) return false;
    entryPoints.enumerate = reinterpret_cast<decltype(entryPoints.enumerate)>(
        reinterpret_cast<void*>(GetProcAddress(dsound, MAKEINTRESOURCEA(3))));
    entryPoints.create = reinterpret_cast<decltype(entryPoints.create)>(
        reinterpret_cast<void*>(GetProcAddress(dsound, MAKEINTRESOURCEA(1))));
    return entryPoints.enumerate && entryPoints.create;
}

// 16-bit stereo at 44100 Hz. The block is 2 channels × 2 bytes = 4, and the byte rate is 44100 × 4
// = 176400.
WAVEFORMATEX sampleFormat() {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    return format;
}

// Each buffer is kSampleBytes long and allows frequency, pan and volume changes. Sticky focus
// keeps it audible while another window has focus. This returns true only when creation succeeded
// and a buffer came back.
bool createMotorBuffer(IDirectSound* device, WAVEFORMATEX& format, IDirectSoundBuffer** buffer) {
    DSBUFFERDESC description{};
    static_assert(sizeof description == 36, "the buffer description of DirectSound 7 and later");
    description.dwSize = sizeof description;
    description.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_STICKYFOCUS;
    description.dwBufferBytes = kSampleBytes;
    description.dwReserved = 0;
    description.lpwfxFormat = &format;
    description.guid3DAlgorithm = GUID_NULL;
    return SUCCEEDED(device->CreateSoundBuffer(&description, buffer, nullptr)) && *buffer;
}

// The pan is set before anything is copied, and a failed pan or lock leaves the buffer unfilled.
// Each copy is bounded both by the locked size and by what remains of the sample.
void fillMotorBuffer(IDirectSoundBuffer* buffer, const std::vector<unsigned char>& sample, LONG pan) {
    if (FAILED(buffer->SetPan(pan))) return;
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstBytes = 0, secondBytes = 0;
    if (FAILED(buffer->Lock(0, kSampleBytes, &first, &firstBytes, &second, &secondBytes, 0))) return;
    // A buffer locked from its start holds the whole sample in its first
    // part; the second is used only when a lock wraps.
    const DWORD intoFirst = first ? std::min<DWORD>(firstBytes, kSampleBytes) : 0;
    if (intoFirst) std::memcpy(first, sample.data(), intoFirst);
    const DWORD intoSecond = second ? std::min<DWORD>(secondBytes, kSampleBytes - intoFirst) : 0;
    if (intoSecond) std::memcpy(second, sample.data() + intoFirst, intoSecond);
    if (SUCCEEDED(buffer->Unlock(first, intoFirst, second, intoSecond)))
        logLine("Sound : Output to a vest's motor successfuly initialized\n");
}

// The pointer is taken by reference so the global is nulled. A null pointer is ignored, which
// makes repeated releases harmless.
void releaseBuffer(IDirectSoundBuffer*& buffer) {
    if (!buffer) return;
    buffer->Stop();
    buffer->Release();
    buffer = nullptr;
}

}  // namespace

void useDirectSoundEntryPoints(const DirectSoundEntryPoints& replacement) { entryPoints = replacement; }

void startVestOutput(HWND* mainWindow) {
    mainWindowHandle = mainWindow;
    if (!systemEntryPoints()) {
        logLine("Sound : DirectSound is not available; no vest output\n");
        return;
    }
    entryPoints.enumerate(vestDeviceFound, nullptr);
}

// Returning TRUE keeps the enumeration going for every device. The previous buffers and device are
// released only after the new device was created, so a failed create leaves the earlier set-up in
// place. If the cooperative level fails, the new device is kept without buffers. The right buffer
// is created before the file is opened, so a missing vibration.wav leaves it created but unfilled
// and no left buffer at all.
BOOL CALLBACK vestDeviceFound(GUID* device, LPCWSTR description, LPCWSTR, void*) {
    if (!description || std::wcscmp(description, kVestDeviceName) != 0) return TRUE;
    logLine("Sound : Target audio output device found\n");
    IDirectSound* created = nullptr;
    if (FAILED(entryPoints.create(device, &created, nullptr)) || !created) return TRUE;
    // A later device of the same description takes over from an earlier one.
    releaseBuffer(rightMotor);
    releaseBuffer(leftMotor);
    if (vestDevice) vestDevice->Release();
    vestDevice = created;
    if (FAILED(created->SetCooperativeLevel(mainWindowHandle ? *mainWindowHandle : nullptr, DSSCL_EXCLUSIVE)))
        return TRUE;
    WAVEFORMATEX format = sampleFormat();
    const bool rightCreated = createMotorBuffer(created, format, &rightMotor);

    FILE* file = _wfopen(L"vibration.wav", L"rb");
    if (!file) return TRUE;
    logLine("Sound : .wav file found\n");
    // The file's first bytes as they are, header included; a shorter file
    // leaves zeros after it.
    std::vector<unsigned char> sample(kSampleBytes, 0);
    std::fread(sample.data(), 1, kSampleBytes, file);
    std::fclose(file);

    if (rightCreated) fillMotorBuffer(rightMotor, sample, DSBPAN_RIGHT);
    if (createMotorBuffer(created, format, &leftMotor)) fillMotorBuffer(leftMotor, sample, DSBPAN_LEFT);
    return TRUE;
}

// Works without a prior set-up, since each pointer is checked first. The log line is written
// either way.
void releaseVestOutput() {
    releaseBuffer(rightMotor);
    releaseBuffer(leftMotor);
    if (vestDevice) vestDevice->Release();
    vestDevice = nullptr;
    logLine("Sound : Output to vest's motors released\n");
}

IDirectSoundBuffer* vestRightMotorBuffer() { return rightMotor; }

IDirectSoundBuffer* vestLeftMotorBuffer() { return leftMotor; }
