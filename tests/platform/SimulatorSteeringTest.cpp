// Steering the simulator while a program runs (devices appearing, vanishing,
// battery and connected state changing), and the program's own edits of the
// table: binding a device to a channel and removing it again.
#include <windows.h>

#include <algorithm>

#include "SimTestSupport.h"
#include "devices/DeviceTable.h"
#include "shared/Win32Kit.h"

namespace {

// Collects the names in listing order, so that order is part of each comparison.
std::vector<std::wstring> names(const std::vector<DeviceEntry>& entries) {
    std::vector<std::wstring> out;
    for (const DeviceEntry& e : entries) out.push_back(e.name);
    return out;
}

void appendText(const std::wstring& path, const std::string& text) {
    // FILE_APPEND_DATA with OPEN_ALWAYS creates the file on the first call and adds at its end
    // afterwards; read and write sharing lets the simulator read it while it is being written.
    const kit::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(file);
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

using Names = std::vector<std::wstring>;

}  // namespace

TEST_F(SimulatorLibrary, SteeringLinesChangeTheDevicesWhileTheProgramRuns) {
    useConfig("research_interval_ms 0\nsteer steer.txt\ndevice 2 90 1 Butt unit\ndevice pool 30 0 Spare\n");
    const std::wstring steer = folder + L"steer.txt";
    ASSERT_EQ(InitRifle(), 1);
    TalonixList* table = GetDevices();
    ASSERT_NE(table, nullptr);
    // Channel code 2's first record, taken before any steering, to check after the vanish that the
    // record is still readable.
    TalonixDeviceRecord* butt = readDeviceTable(table).channels[0].at(0).record;

    // Adds a device on code 4 with a UTF-8 name, then changes Butt unit's battery and connected
    // state; the \r\n ending is accepted like \n.
    appendText(steer, "device 4 50 1 New\xC3\xA9 one\nbattery 12 Butt unit\r\nconnected 0 Butt unit\n");
    // The final line has no newline, so it must not be applied until the rest of it arrives.
    appendText(steer,
               "vanish Butt unit\nbattery 300 Spare\nvanish Nobody\nwhatever\nconnected 1 Sp");  // last line unfinished
    auto steered = [&] {
        std::vector<std::string> n = notes();
        return std::count_if(n.begin(), n.end(), [](const std::string& s) { return s.rfind("steer", 0) == 0; });
    };
    // Polls every 20 ms, for about two seconds at most, until enough steer notes have been logged.
    for (int i = 0; i < 100 && steered() < 8; ++i) Sleep(20);
    std::vector<std::string> n = notes();
    EXPECT_NE(std::find(n.begin(), n.end(), "steer: vanish Butt unit"), n.end());
    EXPECT_NE(std::find(n.begin(), n.end(), "steer line ignored (LEVEL must be 0..255): battery 300 Spare"), n.end());
    EXPECT_NE(std::find(n.begin(), n.end(), "steer line ignored (no device of this name): vanish Nobody"), n.end());
    EXPECT_NE(std::find(n.begin(), n.end(), "steer line ignored (unknown command): whatever"), n.end());

    DeviceTableView view = readDeviceTable(table);
    ASSERT_TRUE(view.valid);
    // Index 0 is code 2, emptied by the vanish; index 2 is code 4, where the new device went.
    EXPECT_EQ(names(view.channels[0]), Names{}) << "vanished";
    EXPECT_EQ(names(view.channels[2]), Names{L"New\u00e9 one"});
    // The vanished device's record stays readable: the program may hold it.
    EXPECT_EQ(butt->battery, 12);
    EXPECT_EQ(butt->connected, 0);

    // Only once this arrives does the unfinished line become "connected 1 Spare" and take effect;
    // the loop waits up to about two seconds for it.
    appendText(steer, "are\n");  // completes "connected 1 Spare"
    for (int i = 0; i < 100 && readDeviceTable(table).pool.at(0).connected == false; ++i) Sleep(20);
    EXPECT_TRUE(readDeviceTable(table).pool.at(0).connected);
}

TEST_F(SimulatorLibrary, TheProgramBindsAndUnbindsDevicesInTheTable) {
    useConfig("research_interval_ms 0\ndevice 2 90 1 Butt unit\ndevice pool 30 0 Spare\n");
    ASSERT_EQ(InitRifle(), 1);
    TalonixList* table = GetDevices();
    TalonixDeviceRecord* spare = findDeviceByName(table, L"Spare");
    ASSERT_NE(spare, nullptr);
    // The lower-case name finds nothing.
    EXPECT_EQ(findDeviceByName(table, L"spare"), nullptr) << "names compare case-sensitively";

    // Entry index is code minus 2: index 2 is code 4, and 7 is past the six channels and the pool.
    TalonixList* pistol = deviceTableEntry(table, 2);
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(deviceTableEntry(table, 7), nullptr);
    EXPECT_FALSE(entryHoldsName(pistol, L"Spare"));
    ASSERT_TRUE(appendDeviceNode(pistol, spare));
    // The same record is appended to a second entry without leaving the pool, so Spare is now
    // listed three times.
    ASSERT_TRUE(appendDeviceNode(deviceTableEntry(table, 0), spare));  // one device, two channels
    EXPECT_TRUE(entryHoldsName(pistol, L"Spare"));
    // Index 0 of code 2's entry is Butt unit and index 1 the Spare just appended; index 2 is past
    // the end.
    EXPECT_EQ(deviceAt(deviceTableEntry(table, 0), 1), spare);
    EXPECT_EQ(deviceAt(deviceTableEntry(table, 0), 2), nullptr);

    // The library sends to the device in both channels.
    KickChannel(10, 4);
    KickChannel(11, 2);
    std::vector<std::string> c = calls();
    EXPECT_NE(std::find(c.begin(), c.end(), "KickChannel(10, 4) -> [Spare]"), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), "KickChannel(11, 2) -> [Butt unit; Spare]"), c.end());

    // Returns how many nodes were unlinked from this one entry; the other entries that list Spare
    // keep it.
    EXPECT_EQ(unlinkDeviceNodes(pistol, spare), 1);
    DeviceTableView view = readDeviceTable(table);
    ASSERT_TRUE(view.valid);
    EXPECT_EQ(names(view.channels[2]), Names{});
    EXPECT_EQ(names(view.channels[0]), (Names{L"Butt unit", L"Spare"})) << "still in the other channel";
    EXPECT_EQ(names(view.pool), Names{L"Spare"});
}
