// The steady clock every part of the system reads, with nothing of Win32 in
// it: the portable logic (built natively too) and the Win32 kit share this
// one definition. Under MinGW, steady_clock is CLOCK_MONOTONIC, which the
// thread library reads from the performance counter.
#pragma once

#include <chrono>
#include <cstdint>

namespace kit {

// Nanoseconds of a clock that never goes back (the performance counter).
inline uint64_t steadyNanoseconds() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace kit
