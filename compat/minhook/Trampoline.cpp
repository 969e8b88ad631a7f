/*
 * Relocates the instructions that cover a function's first kPatchSize bytes into a buffer so that
 * they still work there. Pass 1 decodes with Zydis and chooses the instructions to take, refusing
 * branches back into the moved bytes, calls into them and branch forms it cannot move. Pass 2
 * copies each instruction, re-aims relative branches and RIP-relative operands at their original
 * destinations, and appends a jump back. Branches landing inside the moved bytes are then pointed
 * at their copies through the offset map, which the hook engine also uses to move thread
 * instruction pointers.
 */
#include "Trampoline.h"

#include <Zydis/Zydis.h>

#include <cstring>

namespace talonix::hook {
namespace {

constexpr std::size_t kMaxInstructions = 16;
constexpr std::size_t kMaxEmitted = 16; // longest sequence one instruction becomes

bool FitsRel32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

void Put32(std::uint8_t *p, std::int32_t v) { std::memcpy(p, &v, 4); }
void Put64(std::uint8_t *p, std::uint64_t v) { std::memcpy(p, &v, 8); }

enum class Branch { None, Jmp, Call, Jcc, Other };

// Only a relative first immediate counts as a branch. Conditional jumps are opcodes 70-7F or 0F
// 80-8F, whose low nibble is the condition code.
Branch ClassifyRelative(const ZydisDecodedInstruction &in)
{
    if (!in.raw.imm[0].is_relative)
        return Branch::None;
    if (in.mnemonic == ZYDIS_MNEMONIC_JMP)
        return Branch::Jmp;
    if (in.mnemonic == ZYDIS_MNEMONIC_CALL)
        return Branch::Call;
    const bool shortJcc = in.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT && (in.opcode & 0xF0) == 0x70;
    const bool nearJcc = in.opcode_map == ZYDIS_OPCODE_MAP_0F && (in.opcode & 0xF0) == 0x80;
    if (shortJcc || nearJcc)
        return Branch::Jcc;
    return Branch::Other; // loop, jrcxz, xbegin: not moved
}

bool IsRipRelative(const ZydisDecodedInstruction &in)
{
    return (in.attributes & ZYDIS_ATTRIB_HAS_MODRM) && in.raw.modrm.mod == 0 &&
           in.raw.modrm.rm == 5 && in.raw.disp.size == 32;
}

// A jump to an absolute address, direct when in reach.
std::uint8_t *EmitJmp(std::uint8_t *p, std::uintptr_t dest)
{
    const std::int64_t rel = std::int64_t(dest) - std::int64_t(std::uintptr_t(p) + 5);
    if (FitsRel32(rel)) {
        p[0] = 0xE9;
        Put32(p + 1, std::int32_t(rel));
        return p + 5;
    }
    const std::uint8_t head[] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(p, head, sizeof head);
    Put64(p + 6, dest);
    return p + 14;
}

// In the far form the return address is the short jmp, which skips the 8 address bytes. Both forms
// return the byte after what they wrote.
std::uint8_t *EmitCall(std::uint8_t *p, std::uintptr_t dest)
{
    const std::int64_t rel = std::int64_t(dest) - std::int64_t(std::uintptr_t(p) + 5);
    if (FitsRel32(rel)) {
        p[0] = 0xE8;
        Put32(p + 1, std::int32_t(rel));
        return p + 5;
    }
    // call [rip+2]; jmp +8; dq dest
    const std::uint8_t head[] = {0xFF, 0x15, 2, 0, 0, 0, 0xEB, 0x08};
    std::memcpy(p, head, sizeof head);
    Put64(p + 8, dest);
    return p + 16;
}

// Emits 6 bytes when in reach, else 16. Flipping the low bit of a condition code negates it, e.g.
// jz becomes jnz.
std::uint8_t *EmitJcc(std::uint8_t *p, unsigned cc, std::uintptr_t dest)
{
    const std::int64_t rel = std::int64_t(dest) - std::int64_t(std::uintptr_t(p) + 6);
    if (FitsRel32(rel)) {
        p[0] = 0x0F;
        p[1] = std::uint8_t(0x80 | cc);
        Put32(p + 2, std::int32_t(rel));
        return p + 6;
    }
    // Inverted condition skips an absolute jump.
    p[0] = std::uint8_t(0x70 | (cc ^ 1));
    p[1] = 14;
    const std::uint8_t head[] = {0xFF, 0x25, 0, 0, 0, 0};
    std::memcpy(p + 2, head, sizeof head);
    Put64(p + 8, dest);
    return p + 16;
}

} // namespace

bool BuildTrampoline(const std::uint8_t *target, std::size_t readable, std::uint8_t *out,
                     std::size_t capacity, Trampoline &result)
{
    ZydisDecoder decoder;
    if (ZYAN_FAILED(ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)))
        return false;

    const std::uintptr_t base = std::uintptr_t(target);
    struct Item
    {
        ZydisDecodedInstruction in;
        std::size_t offset;
        Branch branch;
        std::uintptr_t dest;
    };
    Item items[kMaxInstructions];
    std::size_t count = 0;
    std::size_t offset = 0;
    // For example, with "jz +1; ret" at offset 0, the jz lands at offset 3, so innerReach is 3 and
    // decoding continues past the ret.
    std::size_t innerReach = 0; // furthest branch target inside the patched bytes
    bool endsInJump = false;

    // Pass 1: choose the instructions to move.
    while (offset < kPatchSize || (endsInJump && innerReach >= offset)) {
        if (count == kMaxInstructions || offset >= readable)
            return false;
        Item &it = items[count];
        if (ZYAN_FAILED(ZydisDecoderDecodeInstruction(&decoder, nullptr, target + offset,
                                                      readable - offset, &it.in)))
            return false;
        it.offset = offset;
        it.branch = ClassifyRelative(it.in);
        it.dest = 0;
        const std::size_t next = offset + it.in.length;
        if (it.branch == Branch::Other)
            return false;
        if (it.branch != Branch::None) {
            // The destination is the address after the instruction plus its signed immediate; e.g.
            // a 2-byte jmp at offset 0 with immediate -2 lands on base and is refused.
            it.dest = base + next + std::uintptr_t(it.in.raw.imm[0].value.s);
            if (it.dest >= base && it.dest <= base + offset)
                return false; // back into the moved bytes: a loop
            // A forward branch into the patched bytes will later be re-aimed at its copy; a call
            // there is refused.
            if (it.dest > base + offset && it.dest < base + kPatchSize) {
                if (it.branch == Branch::Call)
                    return false;
                if (it.dest - base > innerReach)
                    innerReach = it.dest - base;
            }
        }
        ++count;
        offset = next;
        // Only the last decoded instruction decides endsInJump, which also decides whether a jump
        // back is appended.
        endsInJump = it.in.mnemonic == ZYDIS_MNEMONIC_JMP || it.in.mnemonic == ZYDIS_MNEMONIC_RET;
        if (endsInJump && offset < kPatchSize && innerReach < offset)
            return false; // the function ends before the patch would fit
    }

    // Pass 2: emit.
    struct Fixup { std::uint8_t *rel; std::uintptr_t dest; };
    Fixup fixups[kMaxInstructions];
    std::size_t fixupCount = 0;
    std::uint8_t *p = out;
    result.mapCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Item &it = items[i];
        // Checked against the worst case of 16 bytes before each instruction is emitted.
        if (std::size_t(p - out) + kMaxEmitted > capacity)
            return false;
        // Offsets fit in a byte under the caller's limits of 64 source bytes and 112 copy bytes.
        result.map[result.mapCount++] = {std::uint8_t(it.offset), std::uint8_t(p - out)};
        // Inner branches get rel32 forms whose field is filled in later, once the copy of their
        // destination has been placed.
        const bool inner =
            it.branch != Branch::None && it.dest >= base && it.dest < base + kPatchSize;
        switch (it.branch) {
        case Branch::None: {
            std::memcpy(p, target + it.offset, it.in.length);
            if (IsRipRelative(it.in)) {
                // abs is the address the original operand referred to. The new displacement is
                // measured from the end of the copy and stored at the offset Zydis reports.
                const std::uintptr_t abs =
                    base + it.offset + it.in.length + std::uintptr_t(it.in.raw.disp.value);
                const std::int64_t disp =
                    std::int64_t(abs) - std::int64_t(std::uintptr_t(p) + it.in.length);
                if (!FitsRel32(disp))
                    return false;
                Put32(p + it.in.raw.disp.offset, std::int32_t(disp));
            }
            p += it.in.length;
            break;
        }
        case Branch::Jmp:
            if (inner) {
                p[0] = 0xE9;
                fixups[fixupCount++] = {p + 1, it.dest};
                p += 5;
            } else {
                p = EmitJmp(p, it.dest);
            }
            break;
        case Branch::Call:
            p = EmitCall(p, it.dest);
            break;
        case Branch::Jcc:
            if (inner) {
                p[0] = 0x0F;
                p[1] = std::uint8_t(0x80 | (it.in.opcode & 0x0F));
                fixups[fixupCount++] = {p + 2, it.dest};
                p += 6;
            } else {
                p = EmitJcc(p, it.in.opcode & 0x0F, it.dest);
            }
            break;
        case Branch::Other:
            return false;
        }
    }
    // Without a final jmp or ret, execution returns to the first byte not moved. 14 is EmitJmp's
    // longest form, and the jump gets its own map entry.
    if (!endsInJump) {
        if (std::size_t(p - out) + 14 > capacity || result.mapCount == kMaxMapEntries)
            return false;
        result.map[result.mapCount++] = {std::uint8_t(offset), std::uint8_t(p - out)};
        p = EmitJmp(p, base + offset);
    }

    // Branches into the moved bytes go to their copies.
    for (std::size_t f = 0; f < fixupCount; ++f) {
        // A fixup resolves only if its destination is the start of a moved instruction. rel is
        // measured from the end of the 4-byte field.
        const std::size_t want = fixups[f].dest - base;
        bool found = false;
        for (std::size_t m = 0; m < result.mapCount; ++m) {
            if (result.map[m].target == want) {
                const std::int64_t rel = std::int64_t(std::uintptr_t(out) + result.map[m].copy) -
                                         std::int64_t(std::uintptr_t(fixups[f].rel) + 4);
                Put32(fixups[f].rel, std::int32_t(rel));
                found = true;
                break;
            }
        }
        if (!found)
            return false; // lands inside an instruction
    }

    result.codeSize = std::size_t(p - out);
    // stolenSize is the number of target bytes covered, never below kPatchSize.
    result.stolenSize = offset;
    return true;
}

} // namespace talonix::hook
