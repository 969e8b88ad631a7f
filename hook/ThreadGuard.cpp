#include "ThreadGuard.h"

#include <windows.h>

namespace hook {
namespace {

// A plain TLS slot rather than thread_local: the compiler's emulated TLS
// allocates on a thread's first use, and this runs inside file detours.
DWORD slot() {
    static const DWORD index = TlsAlloc();
    return index;
}

// TlsGetValue clears the thread's last error; the detours' callers must
// still see the error of the real call.
void* readSlot() {
    const DWORD error = GetLastError();
    void* value = TlsGetValue(slot());
    SetLastError(error);
    return value;
}

void writeSlot(void* value) {
    const DWORD error = GetLastError();
    TlsSetValue(slot(), value);
    SetLastError(error);
}

}  // namespace

bool insideLibrary() { return readSlot() != nullptr; }

LibraryScope::LibraryScope() : previous_(readSlot()) { writeSlot(reinterpret_cast<void*>(1)); }

LibraryScope::~LibraryScope() { writeSlot(previous_); }

}  // namespace hook
