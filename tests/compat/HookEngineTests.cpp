// The hook engine against functions with known prologues (written in
// assembly below) and against the real kernel32 under Wine.

#include "MinHook.h"
#include "Trampoline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
// Hand-written assembly functions, each with one kind of prologue that the hook engine has to move
// into a trampoline.
int hk_rip_load(int);
int hk_jz(int);
int hk_skip(int);
int hk_frame(int);
int hk_call(int);
int hk_thunk(int);
int hk_counted(int);
int hk_short(int);
int hk_loop(int);
// Written by hk_counted's locked increment, so the compiler must reread it on every access.
extern volatile int hk_counted_calls;
}

// Every function takes its argument in ecx and returns in eax.
__asm__(R"(
    .intel_syntax noprefix
    .data
    .p2align 3
hk_rip_value:
    .long 0x5A5A0000
hk_thunk_slot:
    .quad hk_helper
    .globl hk_counted_calls
hk_counted_calls:
    .long 0

    .text
    .p2align 4
    .globl hk_rip_load
hk_rip_load:                        # RIP-relative load in the moved bytes
    mov eax, dword ptr [rip + hk_rip_value]
    add eax, ecx
    ret

    .p2align 4
    .globl hk_jz
hk_jz:                              # short jz past the moved bytes
    test ecx, ecx
    jz 1f
    mov eax, 11
    ret
1:  mov eax, 22
    ret

    .p2align 4
    .globl hk_skip
hk_skip:                            # short jmp to a place inside the patched bytes
    .byte 0xEB, 0x02
    int3
    int3
    lea eax, [rcx + 3]
    ret

    .p2align 4
    .globl hk_frame
hk_frame:                           # a plain frame set-up
    push rbx
    sub rsp, 0x20
    lea ebx, [rcx + rcx]
    mov eax, ebx
    add rsp, 0x20
    pop rbx
    ret

    .p2align 4
    .globl hk_call
hk_call:                            # near call within the moved bytes
    sub rsp, 0x28
    call hk_helper
    add rsp, 0x28
    ret

    .p2align 4
hk_helper:
    lea eax, [rcx * 4 + 1]
    ret

    .p2align 4
    .globl hk_thunk
hk_thunk:                           # an import-style thunk: jmp [rip+slot]
    jmp qword ptr [rip + hk_thunk_slot]

    .p2align 4
    .globl hk_counted
hk_counted:                         # instruction starts inside the patched bytes (a
    pause                           # slow pause makes threads often stop right after
    push rbx                        # it), then a locked RIP-relative increment
    mov ebx, ecx
    lock inc dword ptr [rip + hk_counted_calls]
    mov eax, ebx
    pop rbx
    ret

    .p2align 4
    .globl hk_short
hk_short:                           # ends before a jump fits
    xor eax, eax
    ret
    int3
    int3
    int3
    int3

    .p2align 4
    .globl hk_loop
hk_loop:                            # branches back into its first bytes
1:  dec ecx
    jnz 1b
    mov eax, ecx
    ret
    .att_syntax prefix
)");

namespace {

using IntFn = int (*)(int);

// Holds the trampoline of the currently hooked function. It is filled from MH_CreateHook's
// out-parameter and must be set before the hook is enabled, because AddingDetour calls through it.
IntFn g_original = nullptr;
std::atomic<int> g_detourCalls{0};

// Adds 1000 to the original's result and counts its calls. For example, hk_frame(21) returns 42
// through the trampoline, so the hooked call returns 1042.
int AddingDetour(int x) {
    ++g_detourCalls;
    return g_original(x) + 1000;
}

// The two detours return different values so that a test hooking two functions can tell which
// detour answered.
int ReturnMinusOne(int) { return -1; }
int ReturnMinusTwo(int) { return -2; }

class HookEngine : public ::testing::Test {
protected:
    // Each fixture test starts with the engine initialised and the shared globals reset.
    void SetUp() override {
        ASSERT_EQ(MH_Initialize(), MH_OK);
        g_detourCalls = 0;
        g_original = nullptr;
    }
    // TearDown expects Uninitialize to succeed, so a test that uninitialises the engine itself
    // must initialise it again before it ends.
    void TearDown() override { EXPECT_EQ(MH_Uninitialize(), MH_OK); }
};

struct PrologueCase {
    const char* name;
    IntFn fn;
    int arg;
    int expected;
};

void PrintTo(const PrologueCase& c, std::ostream* os) { *os << c.name; }

class HookedPrologue : public HookEngine, public ::testing::WithParamInterface<PrologueCase> {};

// Walks one hook through its whole life: created, enabled, disabled and enabled again. After each
// step it checks both the patched function and a direct call to the trampoline.
TEST_P(HookedPrologue, DetourRunsAndTrampolineKeepsOriginalBehaviour) {
    const PrologueCase& c = GetParam();
    ASSERT_EQ(c.fn(c.arg), c.expected);

    void* original = nullptr;
    ASSERT_EQ(MH_CreateHook(reinterpret_cast<void*>(c.fn), reinterpret_cast<void*>(&AddingDetour), &original), MH_OK);
    g_original = reinterpret_cast<IntFn>(original);
    EXPECT_EQ(c.fn(c.arg), c.expected) << "created but not enabled";

    ASSERT_EQ(MH_EnableHook(reinterpret_cast<void*>(c.fn)), MH_OK);
    EXPECT_EQ(c.fn(c.arg), c.expected + 1000);
    EXPECT_EQ(g_detourCalls.load(), 1);
    // Calling the trampoline directly bypasses the detour, so the detour count stays at 1.
    EXPECT_EQ(g_original(c.arg), c.expected);

    ASSERT_EQ(MH_DisableHook(reinterpret_cast<void*>(c.fn)), MH_OK);
    EXPECT_EQ(c.fn(c.arg), c.expected);
    EXPECT_EQ(g_detourCalls.load(), 1);
    // Disabling restores the original bytes but keeps the trampoline, so a detour still holding
    // the pointer can keep calling it.
    EXPECT_EQ(g_original(c.arg), c.expected) << "the trampoline outlives disabling";

    ASSERT_EQ(MH_EnableHook(reinterpret_cast<void*>(c.fn)), MH_OK);
    EXPECT_EQ(c.fn(c.arg), c.expected + 1000);
}

// The expected values trace through the assembly as follows. 0x5A5A0000 + 7 gives 0x5A5A0007. jz
// with 0 is taken and returns 22. hk_skip jumps over the two int3 bytes to lea 4 + 3 = 7. 21 + 21
// = 42. The helper gives 3 × 4 + 1 = 13, and the thunk reaches the same helper, giving 2 × 4 + 1 =
// 9.
INSTANTIATE_TEST_SUITE_P(Asm, HookedPrologue,
                         ::testing::Values(PrologueCase{"RipRelativeLoad", hk_rip_load, 7, 0x5A5A0007},
                                           PrologueCase{"JzTaken", hk_jz, 0, 22},
                                           PrologueCase{"JzNotTaken", hk_jz, 5, 11},
                                           PrologueCase{"JmpIntoPatchedBytes", hk_skip, 4, 7},
                                           PrologueCase{"PushSubFrame", hk_frame, 21, 42},
                                           PrologueCase{"NearCall", hk_call, 3, 13},
                                           PrologueCase{"RipIndirectJmp", hk_thunk, 2, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// A trampoline more than 2 GiB away from its target: branches become absolute
// jumps and calls, RIP-relative operands out of reach make it refuse.
TEST(FarTrampoline, BranchesBecomeAbsoluteAndRipOperandsAreRefused) {
    // MEM_TOP_DOWN asks for the highest free address, which is normally far from where the test
    // image is loaded.
    auto* away = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_EXECUTE_READWRITE));
    ASSERT_NE(away, nullptr);
    const auto distance = std::uintptr_t(away) - std::uintptr_t(reinterpret_cast<void*>(hk_jz));
    // Beyond 0x80000000 bytes, a rel32 branch or operand cannot reach back to the target, which is
    // exactly the case under test.
    ASSERT_GT(distance, std::uintptr_t(0x80000000u)) << "test needs away memory";

    struct Case {
        IntFn fn;
        int arg;
        int expected;
    };
    const Case cases[] = {{hk_jz, 0, 22}, {hk_jz, 5, 11}, {hk_call, 3, 13}, {hk_frame, 4, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        talonix::hook::Trampoline t;
        // Refilling with int3 (0xCC) before each build means leftover bytes from an earlier
        // trampoline trap instead of running.
        std::memset(away, 0xCC, 0x1000);
        ASSERT_TRUE(talonix::hook::BuildTrampoline(reinterpret_cast<const std::uint8_t*>(c.fn), 64, away, 0x100, t));
        FlushInstructionCache(GetCurrentProcess(), away, 0x1000);
        // Calling the trampoline alone runs the whole function: the moved bytes, then the rebuilt
        // branches and the jump back into the original. It therefore must give the original's
        // result.
        EXPECT_EQ(reinterpret_cast<IntFn>(reinterpret_cast<void*>(away))(c.arg), c.expected);
    }
    // Both of these read a RIP-relative memory operand, which cannot be relocated 2 GiB away, so
    // the build must refuse.
    for (IntFn fn : {hk_rip_load, hk_thunk}) {
        talonix::hook::Trampoline t;
        EXPECT_FALSE(talonix::hook::BuildTrampoline(reinterpret_cast<const std::uint8_t*>(fn), 64, away, 0x100, t));
    }
    talonix::hook::Trampoline t;
    // Eight bytes of output are too few for the moved jz plus the jump back.
    EXPECT_FALSE(talonix::hook::BuildTrampoline(reinterpret_cast<const std::uint8_t*>(hk_jz), 64, away, 8, t))
        << "output too small";
    VirtualFree(away, 0, MEM_RELEASE);
}

TEST_F(HookEngine, RefusesProloguesThatCannotMove) {
    // hk_short returns within its first three bytes, and hk_loop branches back into its own first
    // bytes. Neither can have its start overwritten by a jump.
    for (IntFn fn : {hk_short, hk_loop}) {
        std::uint8_t before[8];
        std::memcpy(before, reinterpret_cast<void*>(fn), sizeof before);
        void* original = reinterpret_cast<void*>(1);
        EXPECT_EQ(MH_CreateHook(reinterpret_cast<void*>(fn), reinterpret_cast<void*>(&ReturnMinusOne), &original),
                  MH_ERROR_UNSUPPORTED_FUNCTION);
        // A refused create leaves no hook record behind, so enabling reports the hook as not
        // created.
        EXPECT_EQ(MH_EnableHook(reinterpret_cast<void*>(fn)), MH_ERROR_NOT_CREATED);
        // A refused create must leave the target's first eight bytes untouched.
        EXPECT_EQ(std::memcmp(before, reinterpret_cast<void*>(fn), sizeof before), 0);
    }
    EXPECT_EQ(hk_short(9), 0);
    // hk_loop(9) counts ecx down to 0 and returns it, so both functions still run unhooked.
    EXPECT_EQ(hk_loop(9), 0);
}

// Checks the status each call returns in each engine state. Before initialisation every call is
// refused. After it, non-code pointers, hooks that do not exist, repeated creates and repeated
// enables or disables each get their own status.
TEST(HookEngineStatus, Lifecycle) {
    void* target = reinterpret_cast<void*>(hk_frame);
    void* detour = reinterpret_cast<void*>(&ReturnMinusOne);
    // A static int lives in a data section. It is used as a target and as a detour that both must
    // be rejected as not executable.
    static int notCode = 0;
    void* original = nullptr;

    EXPECT_EQ(MH_CreateHook(target, detour, &original), MH_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(MH_DisableHook(target), MH_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(MH_RemoveHook(target), MH_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(MH_Uninitialize(), MH_ERROR_NOT_INITIALIZED);

    ASSERT_EQ(MH_Initialize(), MH_OK);
    EXPECT_EQ(MH_Initialize(), MH_ERROR_ALREADY_INITIALIZED);

    EXPECT_EQ(MH_CreateHook(&notCode, detour, &original), MH_ERROR_NOT_EXECUTABLE);
    EXPECT_EQ(MH_CreateHook(target, &notCode, &original), MH_ERROR_NOT_EXECUTABLE);
    EXPECT_EQ(MH_CreateHook(nullptr, detour, &original), MH_ERROR_NOT_EXECUTABLE);
    EXPECT_EQ(MH_EnableHook(target), MH_ERROR_NOT_CREATED);
    EXPECT_EQ(MH_DisableHook(target), MH_ERROR_NOT_CREATED);
    EXPECT_EQ(MH_RemoveHook(target), MH_ERROR_NOT_CREATED);

    EXPECT_EQ(MH_CreateHook(target, detour, &original), MH_OK);
    EXPECT_EQ(MH_CreateHook(target, detour, &original), MH_ERROR_ALREADY_CREATED);
    EXPECT_EQ(MH_DisableHook(target), MH_ERROR_DISABLED);
    EXPECT_EQ(MH_EnableHook(target), MH_OK);
    EXPECT_EQ(MH_EnableHook(target), MH_ERROR_ENABLED);
    EXPECT_EQ(hk_frame(1), -1);
    // Removing an enabled hook both restores the code, which now gives 1 + 1 = 2, and forgets the
    // hook, so enabling it again reports not created.
    EXPECT_EQ(MH_RemoveHook(target), MH_OK) << "removing an enabled hook";
    EXPECT_EQ(hk_frame(1), 2);
    EXPECT_EQ(MH_EnableHook(target), MH_ERROR_NOT_CREATED);
    // This second hook is never enabled and is discarded by the Uninitialize call below.
    EXPECT_EQ(MH_CreateHook(target, detour, &original), MH_OK) << "created again after removal";

    // An unknown module and an unknown export get separate statuses.
    EXPECT_EQ(MH_CreateHookApi(L"no_such_module_x.dll", "CreateFileA", detour, &original), MH_ERROR_MODULE_NOT_FOUND);
    EXPECT_EQ(MH_CreateHookApi(L"kernel32.dll", "NoSuchExportHere", detour, &original), MH_ERROR_FUNCTION_NOT_FOUND);

    EXPECT_EQ(MH_Uninitialize(), MH_OK);
    EXPECT_EQ(MH_Uninitialize(), MH_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(MH_QueueEnableHook(MH_ALL_HOOKS), MH_ERROR_NOT_INITIALIZED);
    // After uninitialising, the queue calls are refused like every other call.
    EXPECT_EQ(MH_ApplyQueued(), MH_ERROR_NOT_INITIALIZED);
}

TEST(HookEngineStatus, StatusNames) {
    EXPECT_STREQ(MH_StatusToString(MH_OK), "MH_OK");
    EXPECT_STREQ(MH_StatusToString(MH_UNKNOWN), "MH_UNKNOWN");
    EXPECT_STREQ(MH_StatusToString(MH_ERROR_UNSUPPORTED_FUNCTION), "MH_ERROR_UNSUPPORTED_FUNCTION");
    EXPECT_STREQ(MH_StatusToString(MH_ERROR_FUNCTION_NOT_FOUND), "MH_ERROR_FUNCTION_NOT_FOUND");
    // The numeric value is pinned as well as the name.
    EXPECT_EQ(MH_ERROR_FUNCTION_NOT_FOUND, 12);
}

TEST_F(HookEngine, AllHooksAndUninitializeRestore) {
    // The first eight bytes of each target are saved so they can be compared after Uninitialize.
    std::uint8_t frameBytes[8], ripBytes[8];
    std::memcpy(frameBytes, reinterpret_cast<void*>(hk_frame), 8);
    std::memcpy(ripBytes, reinterpret_cast<void*>(hk_rip_load), 8);

    ASSERT_EQ(MH_CreateHook(reinterpret_cast<void*>(hk_frame), reinterpret_cast<void*>(&ReturnMinusOne), nullptr),
              MH_OK);
    ASSERT_EQ(MH_CreateHook(reinterpret_cast<void*>(hk_rip_load), reinterpret_cast<void*>(&ReturnMinusTwo), nullptr),
              MH_OK);

    ASSERT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK);
    EXPECT_EQ(hk_frame(1), -1);
    EXPECT_EQ(hk_rip_load(1), -2);

    ASSERT_EQ(MH_DisableHook(reinterpret_cast<void*>(hk_frame)), MH_OK);
    // Enabling all hooks succeeds even though hk_rip_load's hook is already enabled.
    EXPECT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK) << "enables only what is disabled";
    EXPECT_EQ(hk_frame(1), -1);

    ASSERT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_OK);
    EXPECT_EQ(hk_frame(1), 2);
    EXPECT_EQ(hk_rip_load(1), 0x5A5A0001);

    ASSERT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK);
    // Uninitialising with hooks still enabled must put back the original code byte for byte.
    ASSERT_EQ(MH_Uninitialize(), MH_OK);
    EXPECT_EQ(hk_frame(1), 2);
    EXPECT_EQ(hk_rip_load(1), 0x5A5A0001);
    EXPECT_EQ(std::memcmp(frameBytes, reinterpret_cast<void*>(hk_frame), 8), 0);
    EXPECT_EQ(std::memcmp(ripBytes, reinterpret_cast<void*>(hk_rip_load), 8), 0);
    // Initialises again only so that TearDown's check of Uninitialize passes.
    ASSERT_EQ(MH_Initialize(), MH_OK);  // for TearDown
}

TEST_F(HookEngine, QueuedChangesApplyTogether) {
    void* frame = reinterpret_cast<void*>(hk_frame);
    void* rip = reinterpret_cast<void*>(hk_rip_load);
    ASSERT_EQ(MH_CreateHook(frame, reinterpret_cast<void*>(&ReturnMinusOne), nullptr), MH_OK);
    ASSERT_EQ(MH_CreateHook(rip, reinterpret_cast<void*>(&ReturnMinusTwo), nullptr), MH_OK);
    // Queueing a hook that was never created fails at once rather than when the queue is applied.
    EXPECT_EQ(MH_QueueEnableHook(reinterpret_cast<void*>(hk_call)), MH_ERROR_NOT_CREATED);

    ASSERT_EQ(MH_QueueEnableHook(MH_ALL_HOOKS), MH_OK);
    // Queued changes apply in order, so this later disable cancels the queued enable for rip
    // alone.
    ASSERT_EQ(MH_QueueDisableHook(rip), MH_OK);
    EXPECT_EQ(hk_frame(1), 2) << "nothing changes before applying";
    ASSERT_EQ(MH_ApplyQueued(), MH_OK);
    EXPECT_EQ(hk_frame(1), -1);
    EXPECT_EQ(hk_rip_load(1), 0x5A5A0001);

    ASSERT_EQ(MH_QueueDisableHook(frame), MH_OK);
    ASSERT_EQ(MH_QueueEnableHook(rip), MH_OK);
    ASSERT_EQ(MH_ApplyQueued(), MH_OK);
    EXPECT_EQ(hk_frame(1), 2);
    EXPECT_EQ(hk_rip_load(1), -2);
    // The applied queue leaves rip truly enabled, so a direct enable reports it as already
    // enabled.
    EXPECT_EQ(MH_EnableHook(rip), MH_ERROR_ENABLED);
}

// Real kernel32 exports under Wine: import thunks starting with lea rsp,[rsp] then jmp [rip+X].
using CreateFileAFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using GetOverlappedResultFn = BOOL(WINAPI*)(HANDLE, LPOVERLAPPED, LPDWORD, BOOL);
using CloseHandleFn = BOOL(WINAPI*)(HANDLE);

// Trampolines for the four kernel32 functions, written by MH_CreateHook through its out-parameter.
// The counting detours call the real functions through them.
CreateFileAFn g_createFile;
ReadFileFn g_readFile;
GetOverlappedResultFn g_overlapped;
CloseHandleFn g_closeHandle;
std::atomic<int> g_createCalls, g_readCalls, g_overlappedCalls, g_closeCalls;

// Each counting detour adds one to its counter and passes every argument and the result through
// unchanged.
HANDLE WINAPI CountCreateFileA(LPCSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g) {
    ++g_createCalls;
    return g_createFile(a, b, c, d, e, f, g);
}
BOOL WINAPI CountReadFile(HANDLE a, LPVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e) {
    ++g_readCalls;
    return g_readFile(a, b, c, d, e);
}
BOOL WINAPI CountGetOverlappedResult(HANDLE a, LPOVERLAPPED b, LPDWORD c, BOOL d) {
    ++g_overlappedCalls;
    return g_overlapped(a, b, c, d);
}
BOOL WINAPI CountCloseHandle(HANDLE a) {
    ++g_closeCalls;
    return g_closeHandle(a);
}

TEST_F(HookEngine, Kernel32FileIo) {
    char dir[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
    ASSERT_NE(GetTempFileNameA(dir, "hke", 0, path), 0u);
    const char content[] = "hooked file contents";
    {
        // The file is written before any hook exists, so these calls are not counted. sizeof
        // content includes the terminating NUL, 21 bytes, so the later read brings back a
        // terminated string.
        HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, content, sizeof content, &written, nullptr));
        CloseHandle(h);
    }

    HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(k32, nullptr);
    struct Entry {
        const char* name;
        void* detour;
        void** original;
    };
    const Entry entries[] = {
        {"CreateFileA", reinterpret_cast<void*>(&CountCreateFileA), reinterpret_cast<void**>(&g_createFile)},
        {"ReadFile", reinterpret_cast<void*>(&CountReadFile), reinterpret_cast<void**>(&g_readFile)},
        {"GetOverlappedResult", reinterpret_cast<void*>(&CountGetOverlappedResult),
         reinterpret_cast<void**>(&g_overlapped)},
        {"CloseHandle", reinterpret_cast<void*>(&CountCloseHandle), reinterpret_cast<void**>(&g_closeHandle)},
    };
    for (const Entry& e : entries) {
        void* target = reinterpret_cast<void*>(GetProcAddress(k32, e.name));
        ASSERT_NE(target, nullptr) << e.name;
        ASSERT_EQ(MH_CreateHook(target, e.detour, e.original), MH_OK) << e.name;
    }
    // Counters are reset after the hooks are created and before they are enabled, so only the
    // calls below are counted.
    g_createCalls = g_readCalls = g_overlappedCalls = g_closeCalls = 0;
    ASSERT_EQ(MH_EnableHook(MH_ALL_HOOKS), MH_OK);

    char buffer[64] = {};
    DWORD got = 0;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, sizeof content);
    EXPECT_STREQ(buffer, content);
    EXPECT_TRUE(CloseHandle(h));

    HANDLE ah = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(ah, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    // "hooked " is 7 bytes, so reading 6 bytes from offset 7 gives "file c". The buffer was zeroed
    // first, so the result is terminated.
    ov.Offset = 7;
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::memset(buffer, 0, sizeof buffer);
    // An overlapped read may finish at once or return FALSE with ERROR_IO_PENDING.
    // GetOverlappedResult with wait TRUE gives the count in both cases.
    if (!ReadFile(ah, buffer, 6, nullptr, &ov)) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    }
    got = 0;
    EXPECT_TRUE(GetOverlappedResult(ah, &ov, &got, TRUE));
    EXPECT_EQ(got, 6u);
    EXPECT_STREQ(buffer, "file c");
    EXPECT_TRUE(CloseHandle(ov.hEvent));
    EXPECT_TRUE(CloseHandle(ah));

    // The expected counts are 2 creates (plain and overlapped), 2 reads, 1 overlapped result, and
    // 3 closes (the first handle, the event and the overlapped handle).
    EXPECT_EQ(g_createCalls.load(), 2);
    EXPECT_EQ(g_readCalls.load(), 2);
    EXPECT_EQ(g_overlappedCalls.load(), 1);
    EXPECT_EQ(g_closeCalls.load(), 3);

    ASSERT_EQ(MH_DisableHook(MH_ALL_HOOKS), MH_OK);
    h = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // After disabling, the create and close calls above go straight to kernel32, so the counts
    // stay where they were.
    EXPECT_EQ(g_createCalls.load(), 2);
    EXPECT_EQ(g_closeCalls.load(), 3);
    DeleteFileA(path);
}

std::atomic<int> g_stressDetourCalls{0};

// Unlike AddingDetour, this detour never calls the original. Each call is therefore counted either
// here or by hk_counted_calls, never both.
int StressDetour(int x) {
    ++g_stressDetourCalls;
    return x + 1000;
}

// Four threads call hk_counted without pause while the main thread enables and disables its hook.
// Every result must be x or x + 1000, and the two counters together must account for every call.
TEST_F(HookEngine, TogglingWhileOtherThreadsCall) {
    void* target = reinterpret_cast<void*>(hk_counted);
    ASSERT_EQ(MH_CreateHook(target, reinterpret_cast<void*>(&StressDetour), nullptr), MH_OK);
    hk_counted_calls = 0;
    g_stressDetourCalls = 0;

    constexpr int kThreads = 4;
    std::atomic<bool> stop{false};
    std::atomic<long long> calls{0}, wrong{0};
    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++running;
            long long mine = 0;
            // Starting each thread at its own index spreads the arguments across threads.
            for (int i = t; !stop.load(std::memory_order_relaxed); ++i) {
                // Masking to 0xFFFF keeps x + 1000 well inside int, so a wrong result cannot
                // collide with a right one.
                const int x = i & 0xFFFF;
                const int r = hk_counted(x);
                if (r != x && r != x + 1000) ++wrong;
                ++mine;
            }
            calls += mine;
        });
    }
    while (running.load() < kThreads) std::this_thread::yield();

    int toggles = 0;
    MH_STATUS status = MH_OK;
    // The loop runs at least 100 toggles and continues until both the detour and the original have
    // each run at least once. It stops at the first status that is not MH_OK.
    while (status == MH_OK && (toggles < 100 || g_stressDetourCalls.load() == 0 || hk_counted_calls == 0)) {
        status = MH_EnableHook(target);
        std::this_thread::yield();
        if (status == MH_OK) status = MH_DisableHook(target);
        std::this_thread::yield();
        toggles += 2;
    }
    EXPECT_EQ(status, MH_OK);
    stop = true;
    for (auto& th : threads) th.join();

    EXPECT_EQ(wrong.load(), 0);
    // Every call was counted exactly once. One lost or counted twice during a patch would break
    // this sum.
    EXPECT_EQ(calls.load(), static_cast<long long>(hk_counted_calls) + g_stressDetourCalls.load());
}

}  // namespace
