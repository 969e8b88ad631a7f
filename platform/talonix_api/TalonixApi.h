// The call contract of the device library Talonix_API_x32 and the memory
// layout of its device table. The program links against the library by
// import; our simulator implements the same exports, so either DLL can sit
// next to the program.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef TALONIX_API_BUILD
#define TALONIX_API extern "C" __declspec(dllexport)
#else
#define TALONIX_API extern "C" __declspec(dllimport)
#endif

// Both lists of the table (the channel entries, and each entry's devices)
// are circular doubly linked lists with a sentinel node. The program appends
// and frees device nodes itself, so nodes come from the process heap
// (HeapAlloc(GetProcessHeap(), ...)) on both sides.
struct TalonixListNode {
    TalonixListNode* next;
    TalonixListNode* prev;
    void* element;  // channel list: TalonixList* of devices; device list: TalonixDeviceRecord*
};

struct TalonixList {
    TalonixListNode* sentinel;
    uint32_t count;
};

struct TalonixDeviceRecord {
    uint8_t reserved[4];  // the library's own; never read by the program
    uint8_t battery;      // percent
    uint8_t connected;    // non-zero: connected; zero: paired only
    wchar_t name[1];      // NUL-terminated UTF-16, as long as it needs
};

static_assert(sizeof(wchar_t) == 2, "device names are UTF-16");
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(TalonixListNode) == 12, "list nodes are 12 bytes");
static_assert(sizeof(TalonixList) == 8, "a list is its sentinel and its count");
#endif
static_assert(offsetof(TalonixDeviceRecord, battery) == 4, "battery follows 4 unused bytes");
static_assert(offsetof(TalonixDeviceRecord, connected) == 5, "connected follows battery");
static_assert(offsetof(TalonixDeviceRecord, name) == 6, "the name follows connected");

// Channel code 0 addresses every device; 2..7 are the six named channels.
// Return values are ignored by the program except for GetDevices and
// GetBatteryLevel.
TALONIX_API int InitRifle();
TALONIX_API TalonixList* GetDevices();
TALONIX_API int TestDevice(TalonixDeviceRecord* device);
TALONIX_API int ShotChannel(uint8_t kickPower, uint8_t rumblePower, float durationSeconds, int32_t channelCode);
TALONIX_API int KickChannel(uint8_t power, int32_t channelCode);
TALONIX_API int RumbleChannel(uint8_t power, float durationSeconds, int32_t channelCode);
TALONIX_API int Rumble(uint8_t power, float durationSeconds);
TALONIX_API int SetActive(int32_t on);
TALONIX_API int GetBatteryLevel();
