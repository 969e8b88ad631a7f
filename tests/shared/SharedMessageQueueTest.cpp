/*
 * Tests SharedMessageQueue against the raw bytes of its section: a 4-byte write index followed by
 * capacity slots of kQueueSlotBytes each. Each slot is a sender byte, a target byte and a 16-bit
 * little-endian length, followed by the payload. A RawSection opened on the same name checks the
 * layout, wrapping, refused sends, and how out-of-range indices found in the section are handled.
 */
#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <vector>

#include "SharedMemoryTestSupport.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// For capacity 100 this gives 100 * 65540 + 4 = 6554004 bytes.
size_t sectionBytes(uint32_t capacity) { return static_cast<size_t>(capacity) * kQueueSlotBytes + 4; }
// Slot n starts after the 4-byte index, so slot 1 sits at 4 + 65540 = 65544.
size_t slotOffset(uint32_t slot) { return 4 + static_cast<size_t>(slot) * kQueueSlotBytes; }

// No bounds check is made; offset + count must stay inside the view.
std::vector<uint8_t> bytesAt(const RawSection& raw, size_t offset, size_t count) {
    return std::vector<uint8_t>(raw.bytes() + offset, raw.bytes() + offset + count);
}

}  // namespace

TEST(SharedMessageQueue, CreatesTheRingAndFillsSlotsByteForByte) {
    const std::wstring name = uniqueName(L"queue");
    SharedMessageQueue queue;
    ASSERT_TRUE(queue.open(name.c_str(), kCompanionParticipant, kQueueCapacity));
    EXPECT_EQ(queue.capacity(), kQueueCapacity);
    EXPECT_EQ(queue.readIndex(), 0u);

    RawSection raw = RawSection::open(name);
    ASSERT_TRUE(raw);
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(raw.bytes(), &region, sizeof region);
    // Views cover whole pages, so 6554004 rounds up to 1601 * 4096 = 6557696.
    EXPECT_EQ(region.RegionSize, (6554004u + 4095) / 4096 * 4096) << "100 slots of 65540 bytes after the index";
    EXPECT_EQ(raw.u32(0), 0u);

    ASSERT_TRUE(queue.send("abc", 3, kHookParticipant));
    // The companion (sender 2) sends to the hook (target 1). The length 3 is followed by the
    // payload, and the index moves to slot 1.
    EXPECT_THAT(bytesAt(raw, slotOffset(0), 8), ElementsAre(2, 1, 3, 0, 'a', 'b', 'c', 0));
    EXPECT_EQ(raw.u32(0), 1u);

    std::vector<uint8_t> longest(kQueuePayloadBytes - 1);
    for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(queue.send(longest.data(), static_cast<uint32_t>(longest.size()), 0));
    // A payload of 65535 bytes is the longest accepted, stored with length bytes 0xFF 0xFF.
    EXPECT_THAT(bytesAt(raw, slotOffset(1), 4), ElementsAre(2, 0, 0xFF, 0xFF));
    EXPECT_THAT(bytesAt(raw, slotOffset(1) + 4, longest.size()), ElementsAreArray(longest));
    EXPECT_EQ(raw.u32(0), 2u);
    // Slot 2 is untouched zeros, which shows each send writes only its own slot.
    EXPECT_THAT(bytesAt(raw, slotOffset(2), 8), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(SharedMessageQueue, RingWrapsAndOverwritesTheOldestSlot) {
    // Capacity 1 is the edge case: every send goes to slot 0 and the index stays 0.
    for (uint32_t capacity : {1u, 3u, kQueueCapacity}) {
        SCOPED_TRACE(capacity);
        const std::wstring name = uniqueName(L"queue");
        SharedMessageQueue queue;
        ASSERT_TRUE(queue.open(name.c_str(), kCompanionParticipant, capacity));
        RawSection raw = RawSection::open(name);
        for (uint32_t i = 0; i < capacity; ++i) {
            const uint8_t mark = static_cast<uint8_t>(i + 1);
            ASSERT_TRUE(queue.send(&mark, 1, 0));
            // The index names the next slot modulo capacity; for capacity 3 the sends leave 1, 2,
            // then 0.
            ASSERT_EQ(raw.u32(0), (i + 1) % capacity);
        }
        const uint8_t newest = 0xEE;
        ASSERT_TRUE(queue.send(&newest, 1, 0));
        // The send after a full round overwrites slot 0, the oldest, while slot 1 keeps its mark
        // 2.
        EXPECT_EQ(raw.bytes()[slotOffset(0) + 4], 0xEE);
        if (capacity > 1) {
            EXPECT_EQ(raw.bytes()[slotOffset(1) + 4], 2);
        }
        EXPECT_EQ(raw.u32(0), 1 % capacity);
    }
}

TEST(SharedMessageQueue, RefusedSendsWriteNothing) {
    const std::wstring name = uniqueName(L"queue");
    const uint32_t capacity = 3;
    // The section is made here at exactly three slots, with the index set to 1. Any write would
    // then change slot 1 or the index, which the snapshot catches.
    RawSection raw = RawSection::create(name, sectionBytes(capacity));
    ASSERT_TRUE(raw);
    raw.setU32(0, 1);
    const std::vector<uint8_t> before = bytesAt(raw, 0, sectionBytes(capacity));
    // The buffer has 0x10001 bytes, so even the oversized length reads only memory it owns.
    const std::vector<uint8_t> payload(0x10001, 0x77);

    SharedMessageQueue hook, closed, neverOpened, withoutCapacity;
    ASSERT_TRUE(hook.open(name.c_str(), kHookParticipant, capacity));
    ASSERT_TRUE(closed.open(name.c_str(), kCompanionParticipant, capacity));
    closed.close();
    // Opening with capacity 0 succeeds; only sends are refused.
    ASSERT_TRUE(withoutCapacity.open(name.c_str(), kCompanionParticipant, 0));

    const std::pair<const char*, std::function<bool()>> refused[] = {
        {"65536 payload bytes", [&] { return hook.send(payload.data(), kQueuePayloadBytes, kCompanionParticipant); }},
        {"length past 16 bits", [&] { return hook.send(payload.data(), 0x10001, kCompanionParticipant); }},
        {"target is the sender", [&] { return hook.send(payload.data(), 4, kHookParticipant); }},
        {"closed queue", [&] { return closed.send(payload.data(), 4, kHookParticipant); }},
        {"never opened", [&] { return neverOpened.send(payload.data(), 4, kHookParticipant); }},
        {"opened without a capacity", [&] { return withoutCapacity.send(payload.data(), 4, kHookParticipant); }},
    };
    for (const auto& [label, send] : refused) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(send());
        // The whole section is compared after each refusal, so even a partial header write would
        // show.
        EXPECT_TRUE(bytesAt(raw, 0, before.size()) == before);
    }
}

TEST(SharedMessageQueue, ReadIndexStartsAtTheExistingWriteIndexWhenInRange) {
    // The existing index is adopted only below the capacity of 100; 100 and 0xFFFFFFFF both fall
    // back to 0.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {7, 7}, {99, 99}, {100, 0}, {0xFFFFFFFF, 0}};
    for (const auto& [writeIndex, expected] : cases) {
        SCOPED_TRACE(writeIndex);
        const std::wstring name = uniqueName(L"queue");
        RawSection raw = RawSection::create(name, sectionBytes(kQueueCapacity));
        ASSERT_TRUE(raw);
        raw.setU32(0, writeIndex);
        SharedMessageQueue queue;
        ASSERT_TRUE(queue.open(name.c_str(), kHookParticipant, kQueueCapacity));
        EXPECT_EQ(queue.readIndex(), expected);
        EXPECT_EQ(raw.u32(0), writeIndex) << "opening changes nothing";
    }
}

TEST(SharedMessageQueue, CorruptWriteIndexAtSendStartsAgainAtSlotZero) {
    // The section is exactly three slots long: a slot written where the
    // corrupt index points would land outside it.
    const std::wstring name = uniqueName(L"queue");
    const uint32_t capacity = 3;
    RawSection raw = RawSection::create(name, sectionBytes(capacity));
    ASSERT_TRUE(raw);
    SharedMessageQueue queue;
    ASSERT_TRUE(queue.open(name.c_str(), kHookParticipant, capacity));
    // Every value is at or beyond capacity 3, and each send restarts at slot 0 and leaves the
    // index at 1.
    for (uint32_t corrupt : {3u, 4u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(corrupt);
        // Clearing slot 0 first proves that this round's send wrote it.
        memset(raw.bytes() + slotOffset(0), 0, 8);
        raw.setU32(0, corrupt);
        ASSERT_TRUE(queue.send("xy", 2, kCompanionParticipant));
        // The hook (sender 1) sends to the companion (target 2) with a length of 2.
        EXPECT_THAT(bytesAt(raw, slotOffset(0), 6), ElementsAre(1, 2, 2, 0, 'x', 'y'));
        EXPECT_EQ(raw.u32(0), 1u);
    }
}

TEST(SharedMessageQueue, SectionSmallerThanTheCapacityIsNeverWrittenPast) {
    const std::wstring name = uniqueName(L"queue");
    // The section holds two slots, but the queue claims kQueueCapacity. The send is refused
    // although index 1 points inside the section, and the index, slot 1 and the peek all stay
    // untouched.
    RawSection raw = RawSection::create(name, sectionBytes(2));
    ASSERT_TRUE(raw);
    raw.setU32(0, 1);
    SharedMessageQueue queue;
    ASSERT_TRUE(queue.open(name.c_str(), kCompanionParticipant, kQueueCapacity));
    EXPECT_FALSE(queue.send("x", 1, 0));
    EXPECT_EQ(raw.u32(0), 1u);
    EXPECT_EQ(raw.bytes()[slotOffset(1)], 0);
    QueueSlotPeek peek;
    EXPECT_FALSE(queue.peekLastWritten(kQueueCapacity, peek));
}

TEST(SharedMessageQueue, DataChangedNoticeComesFromTheCompanionWithItsCode) {
    const std::wstring name = uniqueName(L"queue");
    SharedMessageQueue queue;
    ASSERT_TRUE(queue.open(name.c_str(), kCompanionParticipant, kQueueCapacity));
    RawSection raw = RawSection::open(name);
    // The 0xCC fill covers the header and 12 payload bytes, so the check shows the notice
    // overwrote them with its code 12 and zeros.
    memset(raw.bytes() + slotOffset(0), 0xCC, 16);  // old bytes in the slot
    ASSERT_TRUE(sendDataChangedNotice(queue));
    // Target 0 and length 12 are followed by the payload: the code 12, then zeros.
    EXPECT_THAT(bytesAt(raw, slotOffset(0), 12), ElementsAre(2, 0, 12, 0, 12, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(raw.u32(0), 1u);

    QueueSlotPeek peek;
    // The peek reads the slot just before the write index, so index 1 gives slot 0.
    ASSERT_TRUE(queue.peekLastWritten(kQueueCapacity, peek));
    EXPECT_EQ(peek.writeIndex, 1u);
    EXPECT_EQ(peek.slot, 0u);
    EXPECT_EQ(peek.senderId, kCompanionParticipant);
    EXPECT_EQ(peek.targetId, 0);
    EXPECT_EQ(peek.length, kDataChangedNoticeLength);
    EXPECT_EQ(peek.payload[0], 12);
}
