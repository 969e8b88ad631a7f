// The hook library's own state for the companion, in a small section of its
// own beside the settings records (which never change for it): what the
// library could not do, so that the companion's driver line tells the user
// instead of a message box inside the VR server, which a user in a headset
// never sees and which would block the server's start. Versioned: a reader
// takes only a version it knows. Plain data, free of Win32.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr wchar_t kHookStatusSection[] = L"VEXA_SI_HOOK";
constexpr uint32_t kHookStatusVersion = 1;
constexpr uint32_t kHookStatusBytes = 16;

// Bits of HookStatusRecord::problems.
enum HookProblem : uint32_t {
    kHookEngineFailed = 0x01,   // the hooking engine did not start: nothing is hooked
    kFactoryHookFailed = 0x02,  // the tracking driver's entry point could not be hooked
    kFileHookFailed = 0x04,     // a file function could not be hooked: reports are not filtered
    kLogFolderRefused = 0x08,   // "c:\log" is a link (reparse point): no log is written
};
constexpr uint32_t kTrackingNotHooked = kHookEngineFailed | kFactoryHookFailed | kFileHookFailed;

#pragma pack(push, 1)
struct HookStatusRecord {
    uint32_t version;   // kHookStatusVersion
    uint32_t problems;  // HookProblem bits, only ever added while the library runs
    uint32_t trackingDriversHooked;
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(HookStatusRecord) == kHookStatusBytes);
static_assert(offsetof(HookStatusRecord, problems) == 4);
