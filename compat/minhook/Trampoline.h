// Builds the code that runs a hooked function's original prologue from a new
// place: whole instructions are copied, position-dependent ones re-targeted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talonix::hook {

// Bytes overwritten at the target: e9 rel32.
inline constexpr std::size_t kPatchSize = 5;
inline constexpr std::size_t kMaxMapEntries = 24;

struct Trampoline
{
    std::size_t codeSize = 0;   // bytes written to the output
    std::size_t stolenSize = 0; // bytes of the target the copy replaces
    // Matching instruction starts: offset in the target, offset in the copy.
    struct Pair { std::uint8_t target; std::uint8_t copy; };
    Pair map[kMaxMapEntries]{};
    std::size_t mapCount = 0;
};

// Decodes the target's first instructions (reading at most `readable` bytes)
// and writes their relocated copy, followed by a jump back to the rest of the
// target, to `out` (which is where the copy will execute). Returns false when
// the prologue cannot be moved safely: too short, branches back into the
// moved bytes, out-of-reach RIP-relative operands, undecodable bytes.
bool BuildTrampoline(const std::uint8_t *target, std::size_t readable, std::uint8_t *out,
                     std::size_t capacity, Trampoline &result);

} // namespace talonix::hook
