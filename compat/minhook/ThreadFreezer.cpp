/*
 * Suspends every other thread of the current process for as long as a ThreadFreezer lives. The
 * constructor lists threads with a toolhelp snapshot, opens and suspends each one and keeps the
 * handles; the destructor resumes and closes them. Threads that cannot be opened or suspended stay
 * running, and so do all threads if the snapshot fails. MoveInstructionPointers works only on the
 * threads held here.
 */
#include "ThreadFreezer.h"

#include <tlhelp32.h>

namespace talonix::hook {
namespace {

// Handles are closed through ntdll so that the engine never runs a detour
// someone placed on kernel32's CloseHandle.
void CloseQuietly(HANDLE handle)
{
    using NtCloseFn = LONG(NTAPI *)(HANDLE);
    static const NtCloseFn ntClose = reinterpret_cast<NtCloseFn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtClose")));
    if (ntClose)
        ntClose(handle);
    else
        CloseHandle(handle);
}

} // namespace

ThreadFreezer::ThreadFreezer()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    const DWORD pid = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();

    // Reserve first: once threads are stopped the heap may be locked by one of them.
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == pid && entry.th32ThreadID != self)
            ++count;
    threads_.reserve(count);

    entry.dwSize = sizeof entry;
    // The second pass stops at count, so push_back never grows the vector reserved above.
    for (BOOL ok = Thread32First(snapshot, &entry); ok && threads_.size() < count;
         ok = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid || entry.th32ThreadID == self)
            continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT |
                                       THREAD_QUERY_INFORMATION,
                                   FALSE, entry.th32ThreadID);
        if (!thread)
            continue;
        // SuspendThread returns (DWORD)-1 on failure. Such a thread is skipped and its handle
        // closed.
        if (SuspendThread(thread) == DWORD(-1)) {
            CloseQuietly(thread);
            continue;
        }
        threads_.push_back(thread);
    }
    CloseQuietly(snapshot);
}

ThreadFreezer::~ThreadFreezer()
{
    for (HANDLE thread : threads_) {
        ResumeThread(thread);
        CloseQuietly(thread);
    }
}

} // namespace talonix::hook
