// The program's reader of the library's table, on hand-built tables: an
// intact one, and damaged ones that must neither crash nor loop.
#include "devices/DeviceTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>

namespace {

// Builds a circular, doubly linked list in the library's layout: the sentinel points to the first
// and last nodes, and count holds the number of elements.
struct FakeList {
    TalonixList list{};
    TalonixListNode sentinel{};
    // Nodes are linked by address, so the deque is sized once in the constructor and never
    // resized.
    std::deque<TalonixListNode> nodes;

    explicit FakeList(const std::vector<void*>& elements) : nodes(elements.size()) {
        list.sentinel = &sentinel;
        list.count = static_cast<uint32_t>(elements.size());
        TalonixListNode* prev = &sentinel;
        for (size_t i = 0; i < elements.size(); ++i) {
            nodes[i].element = elements[i];
            nodes[i].prev = prev;
            prev->next = &nodes[i];
            prev = &nodes[i];
        }
        prev->next = &sentinel;
        sentinel.prev = prev;
    }
    // A copy would keep links that point at the original's sentinel and nodes.
    FakeList(const FakeList&) = delete;
};

// A record with room for its name; `terminate` false leaves out the NUL.
std::unique_ptr<uint16_t[]> makeRecord(uint8_t battery, bool connected, const std::wstring& name,
                                       bool terminate = true) {
    // Three 16-bit units hold the 6-byte header, followed by the name and its terminator; e.g.
    // L"A" takes 3 + 1 + 1 = 5 units.
    size_t units = 3 + name.size() + 1;  // 6 header bytes = 3 units
    auto storage = std::make_unique<uint16_t[]>(units);
    auto* record = reinterpret_cast<TalonixDeviceRecord*>(storage.get());
    record->battery = battery;
    record->connected = connected ? 1 : 0;
    std::memcpy(record->name, name.data(), name.size() * sizeof(wchar_t));
    // An 'X' in place of the NUL leaves the name unterminated, for the test of the length cap.
    record->name[name.size()] = terminate ? L'\0' : L'X';
    return storage;
}

TalonixDeviceRecord* asRecord(const std::unique_ptr<uint16_t[]>& storage) {
    return reinterpret_cast<TalonixDeviceRecord*>(storage.get());
}

// Entries: code 2 = [A, B], code 3 = [C], pool = [D].
struct FakeTable {
    std::unique_ptr<uint16_t[]> a = makeRecord(90, true, L"A");
    std::unique_ptr<uint16_t[]> b = makeRecord(255, false, L"B");
    std::unique_ptr<uint16_t[]> c = makeRecord(0, true, L"C");
    std::unique_ptr<uint16_t[]> d = makeRecord(50, false, L"D");
    // Seven entry lists: indices 0..5 hold codes 2..7, and index 6 holds the pool.
    std::array<std::unique_ptr<FakeList>, 7> entries;
    std::unique_ptr<FakeList> root;

    // Every entry list is built even when it is empty, so the root always has seven nodes.
    FakeTable() {
        std::vector<void*> entryPointers;
        for (int i = 0; i < 7; ++i) {
            std::vector<void*> devices;
            if (i == 0) devices = {asRecord(a), asRecord(b)};
            if (i == 1) devices = {asRecord(c)};
            if (i == 6) devices = {asRecord(d)};
            entries[i] = std::make_unique<FakeList>(devices);
            entryPointers.push_back(&entries[i]->list);
        }
        // The root's elements point at each entry's TalonixList, not at the FakeList.
        root = std::make_unique<FakeList>(entryPointers);
    }
};

// Flattens a view into seven counts, the six channels then the pool; at() throws if the view has
// fewer than six channels.
std::array<size_t, 7> deviceCounts(const DeviceTableView& view) {
    std::array<size_t, 7> counts{};
    for (size_t i = 0; i < 6; ++i) counts[i] = view.channels.at(i).size();
    counts[6] = view.pool.size();
    return counts;
}

}  // namespace

TEST(DeviceTableReader, IntactTableGivesEveryEntryInOrder) {
    FakeTable fake;
    DeviceTableView view = readDeviceTable(&fake.root->list);
    ASSERT_TRUE(view.valid);
    ASSERT_EQ(view.channels.size(), 6u);
    EXPECT_EQ(deviceCounts(view), (std::array<size_t, 7>{2, 1, 0, 0, 0, 0, 1}));
    const DeviceEntry& b = view.channels[0][1];
    EXPECT_EQ(b.record, asRecord(fake.b));
    EXPECT_EQ(b.battery, 255u);
    EXPECT_FALSE(b.connected);
    EXPECT_EQ(b.name, L"B");
    EXPECT_EQ(view.channels[0][0].name, L"A");
    EXPECT_TRUE(view.channels[0][0].connected);
    EXPECT_EQ(view.channels[1][0].name, L"C");
    EXPECT_EQ(view.pool[0].name, L"D");
    EXPECT_EQ(view.pool[0].battery, 50u);
}

TEST(DeviceTableReader, NullTableIsInvalidAndEmpty) {
    DeviceTableView view = readDeviceTable(nullptr);
    EXPECT_FALSE(view.valid);
    // Even with no table, the view keeps six empty channels, so callers can index them.
    EXPECT_EQ(view.channels.size(), 6u);
    EXPECT_EQ(deviceCounts(view), (std::array<size_t, 7>{}));
}

TEST(DeviceTableReader, DamagedTablesAreInvalidButReadAsFarAsPossible) {
    struct Case {
        const char* what;
        std::function<void(FakeTable&)> damage;
        std::array<size_t, 7> counts;
    };
    const Case cases[] = {
        {"root count too high", [](FakeTable& t) { t.root->list.count = 8; }, {2, 1, 0, 0, 0, 0, 1}},
        {"root count too low", [](FakeTable& t) { t.root->list.count = 6; }, {2, 1, 0, 0, 0, 0, 0}},
        {"only six entries",
         [](FakeTable& t) {
             // Node 5 now leads straight back to the sentinel, cutting off the pool node; the
             // count of 6 matches the links, yet the view must still be invalid.
             t.root->nodes[5].next = &t.root->sentinel;
             t.root->list.count = 6;
         },
         {2, 1, 0, 0, 0, 0, 0}},
        {"root sentinel null", [](FakeTable& t) { t.root->list.sentinel = nullptr; }, {0, 0, 0, 0, 0, 0, 0}},
        {"root cycle that skips the sentinel",
         [](FakeTable& t) {
             // The last node loops back to the first, so a walk never meets the sentinel; despite
             // the huge count, only the seven entries are expected to be read.
             t.root->nodes[6].next = &t.root->nodes[0];
             t.root->list.count = 0xFFFFFFFF;
         },
         {2, 1, 0, 0, 0, 0, 1}},
        {"null entry element", [](FakeTable& t) { t.root->nodes[1].element = nullptr; }, {2, 0, 0, 0, 0, 0, 1}},
        {"entry sentinel null", [](FakeTable& t) { t.entries[0]->list.sentinel = nullptr; }, {0, 1, 0, 0, 0, 0, 1}},
        {"device count too high", [](FakeTable& t) { t.entries[0]->list.count = 5; }, {2, 1, 0, 0, 0, 0, 1}},
        {"device count too low", [](FakeTable& t) { t.entries[0]->list.count = 1; }, {1, 1, 0, 0, 0, 0, 1}},
        {"device cycle with a huge count",
         [](FakeTable& t) {
             // A two-node cycle with a huge count; the expected 4096 shows the reader stopping
             // each list at 4096 devices.
             t.entries[0]->nodes[1].next = &t.entries[0]->nodes[0];
             t.entries[0]->list.count = 0xFFFFFFFF;
         },
         {4096, 1, 0, 0, 0, 0, 1}},
        {"null device link", [](FakeTable& t) { t.entries[0]->nodes[0].next = nullptr; }, {1, 1, 0, 0, 0, 0, 1}},
        {"null device element", [](FakeTable& t) { t.entries[0]->nodes[0].element = nullptr; }, {1, 1, 0, 0, 0, 0, 1}},
    };
    // Each case damages a fresh table, so no damage carries over to the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTable fake;
        c.damage(fake);
        DeviceTableView view = readDeviceTable(&fake.root->list);
        EXPECT_FALSE(view.valid);
        EXPECT_EQ(view.channels.size(), 6u);
        EXPECT_EQ(deviceCounts(view), c.counts);
    }
}

TEST(DeviceTableReader, NameWithoutTerminatorIsCutAt256Units) {
    FakeTable fake;
    std::wstring longName(300, L'n');
    auto unterminated = makeRecord(1, true, longName, /*terminate=*/false);
    // Puts the unterminated record in the pool's only node.
    fake.entries[6]->nodes[0].element = asRecord(unterminated);
    DeviceTableView view = readDeviceTable(&fake.root->list);
    ASSERT_EQ(view.pool.size(), 1u);
    // Only the first 256 units of the 300 become the name.
    EXPECT_EQ(view.pool[0].name, std::wstring(256, L'n'));
}
