// The four file detours that let the knuckles fix edit the controllers'
// motion reports as the tracking driver reads them from the radio
// receiver: CreateFileA and CloseHandle track the receiver's handles,
// ReadFile and GetOverlappedResult filter what was read on them. The hooks
// are process-wide and run on every thread of the server.
//
// They write only into the live buffer of a receiver read: a read is
// filtered when it completes (at once, or when GetOverlappedResult says so)
// and forgotten on any other result but "still incomplete", so the buffer
// of a cancelled or failed read, which its owner may have freed, is never
// written; and a handle value that no longer names the receiver it was
// opened for (closed past CloseHandle, then reused) is never edited.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace filehooks {

// Hooks CreateFileA, ReadFile, GetOverlappedResult and CloseHandle of
// "Kernel32.dll" (MinHook must be initialised). Called each time a tracking
// driver's factory is hooked; hooks that already exist stay as they are. A
// hook that cannot be made is rolled back, logged by the engine's status
// name and shown to the companion; the others are still made. Returns 1.
int installFileHooks(HMODULE driverModule);

// Receiver handles open now (for diagnostics and tests).
size_t trackedHandleCount();
// Entries dropped because their handle value no longer named the receiver
// (closed other than through CloseHandle, perhaps reused for another file).
uint32_t staleHandleCount();

// Drops the entries whose handle was closed behind the hooks' back, and
// with them the library's own reference to the receiver. The settings
// thread calls it every period, so that such a reference never lasts.
void forgetClosedHandles();
// Successful CreateFileA calls since the hooks were installed.
uint32_t openCount();

}  // namespace filehooks
