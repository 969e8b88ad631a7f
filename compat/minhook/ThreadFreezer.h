// Stops every other thread of the process while code is being patched.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace talonix::hook {

class ThreadFreezer
{
public:
    ThreadFreezer();
    ~ThreadFreezer();
    ThreadFreezer(const ThreadFreezer &) = delete;
    ThreadFreezer &operator=(const ThreadFreezer &) = delete;

    // Moves each frozen thread's instruction pointer through `move` (which
    // returns it unchanged when the thread is elsewhere). `move` must not
    // allocate: a frozen thread may hold the heap lock.
    template <typename Move> void MoveInstructionPointers(Move &&move)
    {
        for (HANDLE thread : threads_) {
            CONTEXT ctx{};
            ctx.ContextFlags = CONTEXT_CONTROL;
            if (!GetThreadContext(thread, &ctx))
                continue;
            const std::uintptr_t moved = move(std::uintptr_t(ctx.Rip));
            if (moved != ctx.Rip) {
                ctx.Rip = moved;
                SetThreadContext(thread, &ctx);
            }
        }
    }

private:
    std::vector<HANDLE> threads_;
};

} // namespace talonix::hook
