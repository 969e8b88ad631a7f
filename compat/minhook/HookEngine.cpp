// The hook engine behind MinHook.h.
//
// Each hook owns a 128-byte slot in an executable block allocated within
// reach of a rel32 jump from its target. The slot holds the trampoline (the
// moved prologue plus a jump back) and a relay, `jmp [rip+0]` followed by the
// detour's address. Enabling writes `e9 rel32` to the relay over the target's
// first five bytes while all other threads are suspended.

#include "MinHook.h"
#include "ThreadFreezer.h"
#include "Trampoline.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using namespace talonix::hook;

// Each hook's slot is 128 bytes. The relay's 6-byte jmp [rip+0] and its 8-byte address fill bytes
// 112 to 125, so the trampoline must fit in the 112 bytes before it.
constexpr std::size_t kSlotSize = 128;
constexpr std::size_t kRelayOffset = 112; // trampoline gets the bytes before it
// One block holds 0x10000 / 128 = 512 slots. Blocks are allocated and freed whole, never per slot.
constexpr std::size_t kBlockSize = 0x10000;
constexpr std::size_t kSlotsPerBlock = kBlockSize / kSlotSize;
// Keep every slot's distance to its target well inside a rel32.
constexpr std::uintptr_t kMaxDistance = 0x7FF00000;

// usedCount always equals the number of true flags in used, and the block is released as soon as
// it reaches zero.
struct Block
{
    std::uint8_t *base = nullptr;
    bool used[kSlotsPerBlock]{};
    std::size_t usedCount = 0;
};

// slot is both the trampoline's start and the pointer handed back as the original. backup holds
// the target's first kPatchSize bytes, which are put back on disable.
struct Hook
{
    std::uint8_t *target = nullptr;
    void *detour = nullptr;
    std::uint8_t *slot = nullptr;
    Trampoline trampoline;
    std::uint8_t backup[kPatchSize]{};
    bool enabled = false;
    bool queuedEnable = false; // state MH_ApplyQueued brings it to
};

// Every public entry point that touches the hook table holds this lock. The function-local static
// makes the critical section exist before its first use, without a separate init call.
class Lock
{
public:
    Lock() { EnterCriticalSection(&section()); }
    ~Lock() { LeaveCriticalSection(&section()); }

private:
    static CRITICAL_SECTION &section()
    {
        struct Section
        {
            CRITICAL_SECTION cs;
            Section() { InitializeCriticalSection(&cs); }
        };
        static Section s;
        return s.cs;
    }
};

// Shared state of the engine, read and changed only under Lock.
bool g_initialized = false;
std::vector<Hook> g_hooks;
std::vector<std::unique_ptr<Block>> g_blocks;

// Returns false for null, uncommitted, guard or no-access pages and for non-executable memory.
// readable receives the bytes left from p to the end of its region; e.g. a region at 0x1000 of
// size 0x2000 and p = 0x2FF0 give 0x10. That count later caps how far the prologue is decoded.
bool IsExecutable(const void *p, std::size_t *readable = nullptr)
{
    MEMORY_BASIC_INFORMATION mbi;
    if (!p || !VirtualQuery(p, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT)
        return false;
    if (mbi.Protect & (PAGE_GUARD | PAGE_NOACCESS))
        return false;
    const DWORD exec = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (!(mbi.Protect & exec))
        return false;
    if (readable)
        *readable = std::uintptr_t(mbi.BaseAddress) + mbi.RegionSize - std::uintptr_t(p);
    return true;
}

// Absolute difference, computed without unsigned wrap-around.
std::uintptr_t Distance(std::uintptr_t a, std::uintptr_t b) { return a > b ? a - b : b - a; }

// Reserves and commits one whole block at exactly this address. It returns null when the range is
// taken, and the callers then move on to the next candidate.
std::uint8_t *TryAllocAt(std::uintptr_t address)
{
    return static_cast<std::uint8_t *>(VirtualAlloc(reinterpret_cast<void *>(address), kBlockSize,
                                                    MEM_RESERVE | MEM_COMMIT,
                                                    PAGE_EXECUTE_READWRITE));
}

// Finds free address space near `target`, first below it, then above.
std::uint8_t *AllocateBlockNear(std::uintptr_t target)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const std::uintptr_t gran = si.dwAllocationGranularity;
    const std::uintptr_t lowest = std::uintptr_t(si.lpMinimumApplicationAddress);
    const std::uintptr_t highest = std::uintptr_t(si.lpMaximumApplicationAddress);
    // Clamped at zero so that a target below kMaxDistance cannot wrap around.
    const std::uintptr_t minAddr = std::max(lowest, target > kMaxDistance ? target - kMaxDistance : 0);
    const std::uintptr_t maxAddr = std::min(highest, target + kMaxDistance);

    // Scans downward from the granule that holds target. The p >= gran test keeps p -= gran from
    // wrapping below zero.
    for (std::uintptr_t p = (target / gran) * gran; p >= minAddr && p >= gran;) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(reinterpret_cast<void *>(p), &mbi, sizeof mbi))
            break;
        if (mbi.State == MEM_FREE) {
            if (std::uint8_t *block = TryAllocAt(p))
                return block;
            p -= gran;
        } else {
            // An occupied region is skipped whole: the next probe is the granule just below that
            // allocation's base.
            p = (std::uintptr_t(mbi.AllocationBase ? mbi.AllocationBase : mbi.BaseAddress) / gran) * gran;
            if (p < gran)
                break;
            p -= gran;
        }
    }
    // Scans upward from the granule after target, and the whole block must end at or below
    // maxAddr. Occupied regions are skipped by rounding their end up to a granule.
    for (std::uintptr_t p = (target / gran + 1) * gran; p + kBlockSize <= maxAddr;) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery(reinterpret_cast<void *>(p), &mbi, sizeof mbi))
            break;
        if (mbi.State == MEM_FREE) {
            if (std::uint8_t *block = TryAllocAt(p))
                return block;
            p += gran;
        } else {
            p = ((std::uintptr_t(mbi.BaseAddress) + mbi.RegionSize + gran - 1) / gran) * gran;
        }
    }
    return nullptr;
}

// Takes the first free slot among blocks that are not full and whose both ends lie within
// kMaxDistance of target. Otherwise a new block is made near target and its slot 0 is taken. Null
// means no address space was in reach.
std::uint8_t *AllocateSlot(std::uintptr_t target)
{
    for (auto &block : g_blocks) {
        if (block->usedCount == kSlotsPerBlock)
            continue;
        const std::uintptr_t b = std::uintptr_t(block->base);
        if (Distance(b, target) > kMaxDistance || Distance(b + kBlockSize, target) > kMaxDistance)
            continue;
        for (std::size_t i = 0; i < kSlotsPerBlock; ++i) {
            if (!block->used[i]) {
                block->used[i] = true;
                ++block->usedCount;
                return block->base + i * kSlotSize;
            }
        }
    }
    auto block = std::make_unique<Block>();
    block->base = AllocateBlockNear(target);
    if (!block->base)
        return nullptr;
    // 0xCC is int3, so a jump into any unused slot byte traps at once.
    std::memset(block->base, 0xCC, kBlockSize);
    block->used[0] = true;
    block->usedCount = 1;
    std::uint8_t *slot = block->base;
    g_blocks.push_back(std::move(block));
    return slot;
}

// A pointer outside every block is ignored. The freed slot is refilled with int3, and the whole
// block is released when its last slot goes.
void FreeSlot(std::uint8_t *slot)
{
    for (auto it = g_blocks.begin(); it != g_blocks.end(); ++it) {
        Block &block = **it;
        if (slot < block.base || slot >= block.base + kBlockSize)
            continue;
        const std::size_t i = std::size_t(slot - block.base) / kSlotSize;
        std::memset(slot, 0xCC, kSlotSize);
        block.used[i] = false;
        if (--block.usedCount == 0) {
            VirtualFree(block.base, 0, MEM_RELEASE);
            g_blocks.erase(it);
        }
        return;
    }
}

// Linear search. The returned pointer stays valid only until g_hooks next grows or shrinks.
Hook *FindHook(void *target)
{
    for (Hook &h : g_hooks)
        if (h.target == target)
            return &h;
    return nullptr;
}

// Where a thread stopped at `ip` continues once `hook` changes state.
std::uintptr_t MoveIp(const Hook &hook, std::uintptr_t ip, bool enabling)
{
    const std::uintptr_t target = std::uintptr_t(hook.target);
    const std::uintptr_t copy = std::uintptr_t(hook.slot);
    const Trampoline &t = hook.trampoline;
    for (std::size_t i = 0; i < t.mapCount; ++i) {
        if (enabling) {
            if (ip == target + t.map[i].target && t.map[i].target < kPatchSize)
                return copy + t.map[i].copy;
        } else if (ip == copy + t.map[i].copy) {
            return target + t.map[i].target;
        }
    }
    return ip;
}

MH_STATUS WriteState(Hook &hook, bool enable)
{
    DWORD old;
    if (!VirtualProtect(hook.target, kPatchSize, PAGE_EXECUTE_READWRITE, &old))
        return MH_ERROR_MEMORY_PROTECT;
    if (enable) {
        const std::uint8_t *relay = hook.slot + kRelayOffset;
        // This fits in an int32 because the slot was chosen within kMaxDistance of the target;
        // e.g. target 0x1000 and relay 0x20070 give rel = 0x20070 - 0x1005 = 0x1F06B.
        const std::int32_t rel = std::int32_t(std::intptr_t(relay) - std::intptr_t(hook.target + 5));
        hook.target[0] = 0xE9;
        std::memcpy(hook.target + 1, &rel, 4);
    } else {
        std::memcpy(hook.target, hook.backup, kPatchSize);
    }
    // Puts the old protection back, then flushes so that the processor sees the new bytes.
    VirtualProtect(hook.target, kPatchSize, old, &old);
    FlushInstructionCache(GetCurrentProcess(), hook.target, kPatchSize);
    // queuedEnable follows too, so a later MH_ApplyQueued finds nothing pending for this hook.
    hook.enabled = enable;
    hook.queuedEnable = enable;
    return MH_OK;
}

// Enables or disables one hook, or every hook not yet in that state.
MH_STATUS SetState(void *target, bool enable)
{
    if (!g_initialized)
        return MH_ERROR_NOT_INITIALIZED;
    if (target != MH_ALL_HOOKS) {
        Hook *hook = FindHook(target);
        if (!hook)
            return MH_ERROR_NOT_CREATED;
        if (hook->enabled == enable)
            return enable ? MH_ERROR_ENABLED : MH_ERROR_DISABLED;
        // The freezer lives until return, so threads resume only after the bytes are written.
        ThreadFreezer freezer;
        freezer.MoveInstructionPointers([&](std::uintptr_t ip) { return MoveIp(*hook, ip, enable); });
        return WriteState(*hook, enable);
    }
    ThreadFreezer freezer;
    freezer.MoveInstructionPointers([&](std::uintptr_t ip) {
        for (const Hook &h : g_hooks)
            if (h.enabled != enable)
                ip = MoveIp(h, ip, enable);
        return ip;
    });
    for (Hook &h : g_hooks) {
        if (h.enabled == enable)
            continue;
        if (MH_STATUS s = WriteState(h, enable); s != MH_OK)
            return s;
    }
    return MH_OK;
}

// Only records the wanted state; nothing is written until MH_ApplyQueued.
MH_STATUS Queue(void *target, bool enable)
{
    if (!g_initialized)
        return MH_ERROR_NOT_INITIALIZED;
    if (target == MH_ALL_HOOKS) {
        for (Hook &h : g_hooks)
            h.queuedEnable = enable;
        return MH_OK;
    }
    Hook *hook = FindHook(target);
    if (!hook)
        return MH_ERROR_NOT_CREATED;
    hook->queuedEnable = enable;
    return MH_OK;
}

// Takes a disabled hook out; threads still running its trampoline go back to the target.
void Release(Hook &hook)
{
    {
        // Threads are moved off the trampoline before FreeSlot wipes the slot with int3 and may
        // free its block.
        ThreadFreezer freezer;
        freezer.MoveInstructionPointers([&](std::uintptr_t ip) { return MoveIp(hook, ip, false); });
    }
    FreeSlot(hook.slot);
}

} // namespace

extern "C" {

// Only sets the flag; slots and blocks are made later, by MH_CreateHook.
MH_STATUS WINAPI MH_Initialize(VOID)
{
    Lock lock;
    if (g_initialized)
        return MH_ERROR_ALREADY_INITIALIZED;
    g_initialized = true;
    return MH_OK;
}

MH_STATUS WINAPI MH_Uninitialize(VOID)
{
    Lock lock;
    if (!g_initialized)
        return MH_ERROR_NOT_INITIALIZED;
    // Every hook is restored first. If that fails, nothing is freed and the engine stays
    // initialized.
    MH_STATUS status = SetState(MH_ALL_HOOKS, false);
    if (status != MH_OK)
        return status;
    {
        // A second freeze moves threads off the trampolines of all hooks, including those never
        // enabled, before the blocks holding them are freed.
        ThreadFreezer freezer;
        freezer.MoveInstructionPointers([&](std::uintptr_t ip) {
            for (const Hook &h : g_hooks)
                ip = MoveIp(h, ip, false);
            return ip;
        });
    }
    // Slots are not freed one by one; each block is released whole below.
    g_hooks.clear();
    for (auto &block : g_blocks)
        VirtualFree(block->base, 0, MEM_RELEASE);
    g_blocks.clear();
    g_initialized = false;
    return MH_OK;
}

MH_STATUS WINAPI MH_CreateHook(LPVOID pTarget, LPVOID pDetour, LPVOID *ppOriginal)
{
    Lock lock;
    if (!g_initialized)
        return MH_ERROR_NOT_INITIALIZED;
    std::size_t readable = 0;
    // readable is taken for the target only, to keep decoding inside the target's region.
    if (!IsExecutable(pTarget, &readable) || !IsExecutable(pDetour))
        return MH_ERROR_NOT_EXECUTABLE;
    if (FindHook(pTarget))
        return MH_ERROR_ALREADY_CREATED;

    auto *target = static_cast<std::uint8_t *>(pTarget);
    std::uint8_t *slot = nullptr;
    // A bad_alloc from reserve or from the new Block in AllocateSlot leaves slot null, which is
    // reported as MH_ERROR_MEMORY_ALLOC.
    try {
        g_hooks.reserve(g_hooks.size() + 1); // the push_back below cannot fail then
        slot = AllocateSlot(std::uintptr_t(target));
    } catch (const std::bad_alloc &) {
    }
    if (!slot)
        return MH_ERROR_MEMORY_ALLOC;

    Hook hook;
    hook.target = target;
    hook.detour = pDetour;
    hook.slot = slot;
    // Decoding reads at most 64 bytes, or fewer if the target's region ends sooner. The copy must
    // fit in the kRelayOffset bytes before the relay.
    if (!BuildTrampoline(target, std::min<std::size_t>(readable, 64), slot, kRelayOffset,
                         hook.trampoline)) {
        FreeSlot(slot);
        return MH_ERROR_UNSUPPORTED_FUNCTION;
    }
    // The detour address is stored as an absolute value, so the detour may lie anywhere in the
    // address space.
    const std::uint8_t relay[] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(slot + kRelayOffset, relay, sizeof relay);
    const std::uint64_t detour = std::uint64_t(std::uintptr_t(pDetour));
    std::memcpy(slot + kRelayOffset + sizeof relay, &detour, 8);
    // Flushes the whole slot, since the trampoline and the relay are both new code.
    FlushInstructionCache(GetCurrentProcess(), slot, kSlotSize);
    // The backup is taken from the untouched target. A new hook starts disabled, so nothing is
    // patched yet.
    std::memcpy(hook.backup, target, kPatchSize);

    g_hooks.push_back(hook);
    // Calling the slot runs the moved prologue and then continues in the target past the moved
    // bytes.
    if (ppOriginal)
        *ppOriginal = slot;
    return MH_OK;
}

// GetModuleHandleW does not load the module, so it must already be in the process. ppTarget is
// filled even if MH_CreateHook then fails.
MH_STATUS WINAPI MH_CreateHookApiEx(
    LPCWSTR pszModule, LPCSTR pszProcName, LPVOID pDetour, LPVOID *ppOriginal, LPVOID *ppTarget)
{
    HMODULE module = GetModuleHandleW(pszModule);
    if (!module)
        return MH_ERROR_MODULE_NOT_FOUND;
    void *target = reinterpret_cast<void *>(GetProcAddress(module, pszProcName));
    if (!target)
        return MH_ERROR_FUNCTION_NOT_FOUND;
    if (ppTarget)
        *ppTarget = target;
    return MH_CreateHook(target, pDetour, ppOriginal);
}

MH_STATUS WINAPI MH_CreateHookApi(LPCWSTR pszModule, LPCSTR pszProcName, LPVOID pDetour, LPVOID *ppOriginal)
{
    return MH_CreateHookApiEx(pszModule, pszProcName, pDetour, ppOriginal, nullptr);
}

MH_STATUS WINAPI MH_RemoveHook(LPVOID pTarget)
{
    Lock lock;
    if (!g_initialized)
        return MH_ERROR_NOT_INITIALIZED;
    Hook *hook = FindHook(pTarget);
    if (!hook)
        return MH_ERROR_NOT_CREATED;
    // An enabled hook is disabled first; if that fails, the hook is kept.
    if (hook->enabled) {
        if (MH_STATUS s = SetState(pTarget, false); s != MH_OK)
            return s;
    }
    Release(*hook);
    // The index is rebuilt from the pointer. Erasing shifts the later hooks, so any Hook pointer
    // held elsewhere is invalid afterwards.
    g_hooks.erase(g_hooks.begin() + (hook - g_hooks.data()));
    return MH_OK;
}

MH_STATUS WINAPI MH_EnableHook(LPVOID pTarget)
{
    Lock lock;
    return SetState(pTarget, true);
}

MH_STATUS WINAPI MH_DisableHook(LPVOID pTarget)
{
    Lock lock;
    return SetState(pTarget, false);
}

MH_STATUS WINAPI MH_QueueEnableHook(LPVOID pTarget)
{
    Lock lock;
    return Queue(pTarget, true);
}

MH_STATUS WINAPI MH_QueueDisableHook(LPVOID pTarget)
{
    Lock lock;
    return Queue(pTarget, false);
}

// All pending changes share one freeze. Threads are moved for each hook whose enabled and
// queuedEnable differ, then each hook is written; on a failure, the later hooks stay pending.
MH_STATUS WINAPI MH_ApplyQueued(VOID)
{
    Lock lock;
    if (!g_initialized)
        return MH_ERROR_NOT_INITIALIZED;
    ThreadFreezer freezer;
    freezer.MoveInstructionPointers([&](std::uintptr_t ip) {
        for (const Hook &h : g_hooks)
            if (h.enabled != h.queuedEnable)
                ip = MoveIp(h, ip, h.queuedEnable);
        return ip;
    });
    for (Hook &h : g_hooks) {
        if (h.enabled == h.queuedEnable)
            continue;
        if (MH_STATUS s = WriteState(h, h.queuedEnable); s != MH_OK)
            return s;
    }
    return MH_OK;
}

// The names come from stringizing each enumerator; any other value gives "(unknown)".
const char *WINAPI MH_StatusToString(MH_STATUS status)
{
    switch (status) {
#define TALONIX_MH_NAME(x) case x: return #x;
        TALONIX_MH_NAME(MH_UNKNOWN)
        TALONIX_MH_NAME(MH_OK)
        TALONIX_MH_NAME(MH_ERROR_ALREADY_INITIALIZED)
        TALONIX_MH_NAME(MH_ERROR_NOT_INITIALIZED)
        TALONIX_MH_NAME(MH_ERROR_ALREADY_CREATED)
        TALONIX_MH_NAME(MH_ERROR_NOT_CREATED)
        TALONIX_MH_NAME(MH_ERROR_ENABLED)
        TALONIX_MH_NAME(MH_ERROR_DISABLED)
        TALONIX_MH_NAME(MH_ERROR_NOT_EXECUTABLE)
        TALONIX_MH_NAME(MH_ERROR_UNSUPPORTED_FUNCTION)
        TALONIX_MH_NAME(MH_ERROR_MEMORY_ALLOC)
        TALONIX_MH_NAME(MH_ERROR_MEMORY_PROTECT)
        TALONIX_MH_NAME(MH_ERROR_MODULE_NOT_FOUND)
        TALONIX_MH_NAME(MH_ERROR_FUNCTION_NOT_FOUND)
#undef TALONIX_MH_NAME
    }
    return "(unknown)";
}

} // extern "C"
