// Where outputs go: channel codes, the live table the program edits, and
// TestDevice's checks on the pointer it is given.
#include <windows.h>

#include <limits>

#include "SimTestSupport.h"
#include "devices/DeviceTable.h"

namespace {

// A on code 2, B and C on code 3, E on code 7, D in the pool.
constexpr const char* kRig =
    "research_interval_ms 0\n"
    "device 2 90 1 A\n"
    "device 3 80 1 B\n"
    "device 3 70 1 C\n"
    "device pool 60 0 D\n"
    "device 7 50 1 E\n";

// Each test starts from kRig loaded and InitRifle done, with table pointing at the live device
// table; an ASSERT failing in SetUp ends the test before its body runs.
class SimulatorRouting : public SimulatorLibrary {
protected:
    void SetUp() override {
        SimulatorLibrary::SetUp();
        useConfig(kRig);
        ASSERT_EQ(InitRifle(), 1);
        table = GetDevices();
        ASSERT_NE(table, nullptr);
    }
    // Returns an empty string when nothing was logged, so a comparison then fails instead of
    // reading past an empty vector.
    std::string lastCall() const {
        std::vector<std::string> c = calls();
        return c.empty() ? std::string() : c.back();
    }
    TalonixList* table = nullptr;
};

// The list is circular around a sentinel: the walk starts at sentinel->next and stops on reaching
// the sentinel again, comparing each record's name exactly and returning null when none matches.
TalonixListNode* findNode(TalonixList* list, const wchar_t* name) {
    for (TalonixListNode* n = list->sentinel->next; n != list->sentinel; n = n->next)
        if (std::wstring(static_cast<TalonixDeviceRecord*>(n->element)->name) == name) return n;
    return nullptr;
}

// What the program does to bind a device: a node of its own, appended.
void appendNode(TalonixList* list, void* element) {
    // Taken from the process heap, the same heap removeNode's HeapFree gives it back to.
    auto* node = static_cast<TalonixListNode*>(HeapAlloc(GetProcessHeap(), 0, sizeof(TalonixListNode)));
    node->element = element;
    node->next = list->sentinel;
    node->prev = list->sentinel->prev;
    list->sentinel->prev->next = node;
    list->sentinel->prev = node;
    ++list->count;
}

// ...and to unbind one: unlinked and freed.
void removeNode(TalonixList* list, TalonixListNode* node) {
    // Splices the neighbours together and frees only the node; the record it pointed to stays
    // allocated.
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --list->count;
    HeapFree(GetProcessHeap(), 0, node);
}

}  // namespace

// Code 0 reaches every device in table order, with the pool last (A; B; C; E; D); code 4 is an
// entry with no devices, and 1, 8, -1 and 0x10002 lie outside the table, so 0x10002 is not cut
// down to its low bits and read as code 2.
TEST_F(SimulatorRouting, ChannelCodesReachTheDevicesOfTheirEntry) {
    struct Case {
        int32_t code;
        const char* reached;
    };
    const Case cases[] = {
        {0, "A; B; C; E; D"}, {2, "A"}, {3, "B; C"}, {4, ""}, {7, "E"}, {1, ""}, {8, ""}, {-1, ""}, {0x10002, ""},
    };
    for (const Case& c : cases) {
        std::string code = std::to_string(c.code);
        std::string reached = std::string(" -> [") + c.reached + "]";
        KickChannel(255, c.code);
        EXPECT_EQ(lastCall(), "KickChannel(255, " + code + ")" + reached);
        RumbleChannel(120, 0.5f, c.code);
        EXPECT_EQ(lastCall(), "RumbleChannel(120, 0.5, " + code + ")" + reached);
        ShotChannel(200, 100, 0.75f, c.code);
        EXPECT_EQ(lastCall(), "ShotChannel(200, 100, 0.75, " + code + ")" + reached);
    }
    // Rumble names no channel and reaches the same devices as code 0.
    Rumble(0, 0.0f);
    EXPECT_EQ(lastCall(), "Rumble(0, 0.0) -> [A; B; C; E; D]");
}

// Whole values keep a ".0", very small or large ones take an exponent with six significant digits,
// and infinities and NaN are written as words.
TEST_F(SimulatorRouting, DurationsAreLoggedWithAFractionOrExponent) {
    struct Case {
        float seconds;
        const char* text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {2.0f, "2.0"},
        {1.5f, "1.5"},
        {0.1f, "0.1"},
        {1e-7f, "1e-07"},
        {-3.0f, "-3.0"},
        {123456789.0f, "1.23457e+08"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        Rumble(7, c.seconds);
        EXPECT_EQ(lastCall(), std::string("Rumble(7, ") + c.text + ") -> [A; B; C; E; D]");
    }
}

TEST_F(SimulatorRouting, OutputsFollowTheBindingsAtCallTime) {
    // Entry index is code minus 2, so index 1 is channel code 3 and index 6, after codes 2 to 7,
    // is the pool.
    TalonixList* channel3 = entryOf(table, 1);
    TalonixList* pool = entryOf(table, 6);
    TalonixListNode* d = findNode(pool, L"D");
    TalonixListNode* b = findNode(channel3, L"B");
    ASSERT_TRUE(d && b);
    auto* dRecord = static_cast<TalonixDeviceRecord*>(d->element);
    auto* bRecord = static_cast<TalonixDeviceRecord*>(b->element);

    // Appending before removing moves D into channel 3 while its record stays the same allocation.
    appendNode(channel3, dRecord);
    removeNode(pool, d);
    KickChannel(9, 3);
    EXPECT_EQ(lastCall(), "KickChannel(9, 3) -> [B; C; D]");
    removeNode(channel3, b);
    KickChannel(9, 3);
    EXPECT_EQ(lastCall(), "KickChannel(9, 3) -> [C; D]");
    KickChannel(9, 0);
    // D now sits after C in channel 3's entry, ahead of E, and the pool has nothing left to add.
    EXPECT_EQ(lastCall(), "KickChannel(9, 0) -> [A; C; D; E]");

    DeviceTableView view = readDeviceTable(table);
    EXPECT_TRUE(view.valid);
    EXPECT_EQ(view.channels[1].size(), 2u);
    EXPECT_TRUE(view.pool.empty());

    // Identification reads only records still listed.
    EXPECT_EQ(TestDevice(dRecord), 1);
    EXPECT_EQ(lastCall(), "TestDevice(\"D\")");
    // B's record is no longer listed, so it is logged by its address instead of its name and
    // refused; rfind at position 0 checks only the prefix.
    EXPECT_EQ(TestDevice(bRecord), 0);
    EXPECT_EQ(lastCall().rfind("TestDevice(0x", 0), 0u) << lastCall();
    EXPECT_NE(lastCall().find(") -> not a device in the table"), std::string::npos);
    EXPECT_EQ(TestDevice(reinterpret_cast<TalonixDeviceRecord*>(0x10)), 0);
    // An address is written as eight hex digits.
    EXPECT_EQ(lastCall(), "TestDevice(0x00000010) -> not a device in the table");
    EXPECT_EQ(TestDevice(nullptr), 0);
    // Null is logged as null.
    EXPECT_EQ(lastCall(), "TestDevice(null)");
}
