// The table the simulator builds, read back through the program's reader;
// the config file; calls made before InitRifle.
#include <windows.h>

#include <algorithm>
#include <regex>

#include "SimTestSupport.h"
#include "devices/DeviceTable.h"

namespace {

std::vector<std::wstring> names(const std::vector<DeviceEntry>& entries) {
    std::vector<std::wstring> out;
    for (const DeviceEntry& e : entries) out.push_back(e.name);
    return out;
}

// Exact whole-line match.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST_F(SimulatorLibrary, ConfiguredDevicesAreListedUnderTheirHomeInConfigOrder) {
    // Covers a UTF-8 byte order mark, a comment line, CRLF endings, a leading tab and spaces
    // around a name; the trailing spaces are trimmed away from the name.
    useConfig(
        "\xEF\xBB\xBF# a rig\r\n"
        "research_interval_ms 0\r\n"
        "device 3 40 1 Alpha\r\n"
        "device pool 10 0   B\xC3\xBChler \xCE\xA9 2  \r\n"
        "device 3 90 1 Charlie\n"
        "\tdevice 7 100 0 Delta\n");
    ASSERT_EQ(InitRifle(), 1);
    TalonixList* table = GetDevices();
    ASSERT_NE(table, nullptr);
    // Seven entries whatever the devices: one for each channel code 2 to 7, plus the pool.
    EXPECT_EQ(table->count, 7u);

    DeviceTableView view = readDeviceTable(table);
    ASSERT_TRUE(view.valid);
    using Names = std::vector<std::wstring>;
    // Channel index is code minus 2, so index 0 is code 2, which no line names, and Delta on code
    // 7 is at index 5.
    EXPECT_EQ(names(view.channels[0]), Names{});
    EXPECT_EQ(names(view.channels[1]), (Names{L"Alpha", L"Charlie"}));
    EXPECT_EQ(names(view.channels[5]), Names{L"Delta"});
    EXPECT_EQ(names(view.pool), Names{L"B\u00fchler \u03a9 2"});
    EXPECT_EQ(view.channels[1][0].battery, 40u);
    EXPECT_TRUE(view.channels[1][0].connected);
    EXPECT_EQ(view.channels[5][0].battery, 100u);
    EXPECT_FALSE(view.channels[5][0].connected);
    EXPECT_FALSE(view.pool[0].connected);
    // The entry's own node count agrees with what the reader listed.
    EXPECT_EQ(entryOf(table, 1)->count, 2u);

    std::vector<std::string> n = notes();
    EXPECT_TRUE(contains(calls(), "GetDevices() = 7 entries"));
    // Names are logged as UTF-8.
    EXPECT_TRUE(std::any_of(n.begin(), n.end(), [](const std::string& s) {
        // The notes hold the name as UTF-8 bytes, not as the wide string kept in the table.
        return s.find("found \"B\xC3\xBChler \xCE\xA9 2\" -> pool") != std::string::npos;
    }));
}

TEST_F(SimulatorLibrary, BuiltInDevicesWithoutConfig) {
    ASSERT_EQ(InitRifle(), 1);
    TalonixList* table = GetDevices();
    // Polls until the pool holds its single device before the lists are read.
    ASSERT_TRUE(waitFor([&] {
        DeviceTableView v = readDeviceTable(table);
        return v.valid && v.pool.size() == 1;
    }));
    DeviceTableView view = readDeviceTable(table);
    using Names = std::vector<std::wstring>;
    EXPECT_EQ(names(view.channels[0]), Names{L"Talonix Recoil 01"});
    EXPECT_EQ(names(view.channels[1]), Names{L"Talonix Recoil 02"});
    EXPECT_EQ(names(view.channels[2]), Names{L"Talonix Recoil 03"});
    EXPECT_EQ(names(view.pool), Names{L"Talonix Recoil 04"});
    EXPECT_FALSE(view.pool[0].connected);
    // With no battery setting the level is 87.
    EXPECT_EQ(GetBatteryLevel(), 87);
    EXPECT_TRUE(contains(notes(), "config: built-in devices"));
}

TEST_F(SimulatorLibrary, ConfigSettingsApplyAndBadLinesAreNoted) {
    useConfig(
        "battery 300\n"
        "research_interval_ms 0\n"
        "colour red\n"
        "battery lots\n"
        "device 8 50 1 Wrong Channel\n"
        "device 2 256 1 Too Full\n"
        "device 2 50 yes Maybe\n"
        "device 2 50 1\n"
        "research_interval_ms -5\n"
        "device 2 50 1 Kept\n");
    EXPECT_EQ(GetBatteryLevel(), 300);  // before InitRifle too
    ASSERT_EQ(InitRifle(), 1);
    DeviceTableView view = readDeviceTable(GetDevices());
    ASSERT_TRUE(view.valid);
    // Any device line replaces the whole built-in set, so only Kept remains on code 2.
    EXPECT_EQ(names(view.channels[0]), std::vector<std::wstring>{L"Kept"});  // the default set is replaced

    std::vector<std::string> n = notes();
    for (int line : {3, 4, 5, 6, 7, 8, 9}) {
        std::string prefix = "config line " + std::to_string(line) + " ignored (";
        EXPECT_TRUE(std::any_of(n.begin(), n.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }))
            << prefix;
    }
    // The last line is valid, so it is not noted as ignored.
    EXPECT_FALSE(
        std::any_of(n.begin(), n.end(), [](const std::string& s) { return s.rfind("config line 10", 0) == 0; }));
}

TEST_F(SimulatorLibrary, LogSettingIsUsedWhenTheEnvironmentNamesNone) {
    // Clearing the variable lets the config's log setting choose the file; otherwise the
    // environment's path takes precedence over it.
    SetEnvironmentVariableW(L"TALONIX_SIM_LOG", nullptr);
    useConfig("log sub-calls.log\n");  // relative to the config file's folder
    GetBatteryLevel();
    std::vector<std::string> lines = readLines(folder + L"sub-calls.log");
    ASSERT_FALSE(lines.empty());
    // Each log line is a stamp, a space, then the call, so the text after the first space is
    // compared.
    EXPECT_EQ(lines.back().substr(lines.back().find(' ') + 1), "GetBatteryLevel() = 87");
    // The default log path is never created when the setting names another file.
    EXPECT_FALSE(fileExists(logPath));
}

// Before InitRifle each call returns a default and is still logged; a second InitRifle returns 1
// again and logs that it was already initialised.
TEST_F(SimulatorLibrary, CallsBeforeInitRifleAreHarmlessAndLogged) {
    EXPECT_EQ(GetDevices(), nullptr);
    EXPECT_EQ(KickChannel(255, 0), 0);
    EXPECT_EQ(TestDevice(nullptr), 0);
    SetActive(0);
    EXPECT_EQ(GetBatteryLevel(), 87);
    EXPECT_EQ(InitRifle(), 1);
    EXPECT_EQ(InitRifle(), 1);
    EXPECT_NE(GetDevices(), nullptr);

    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "GetDevices() = null (InitRifle not called)",
                           "KickChannel(255, 0) -> []",
                           "TestDevice(null)",
                           "SetActive(0)",
                           "GetBatteryLevel() = 87",
                           "InitRifle()",
                           "InitRifle() -> already initialised",
                           "GetDevices() = 7 entries",
                       }));
}

TEST_F(SimulatorLibrary, LogStartsWithHeaderAndStampsCallsWithTheCounter) {
    useConfig("research_interval_ms 0\n");
    InitRifle();
    KickChannel(1, 2);
    KickChannel(2, 2);
    std::vector<std::string> lines = logLines();
    ASSERT_GE(lines.size(), 4u);
    // The header's frequency must be a positive integer with no leading zero.
    std::regex header("# Talonix_API_x32 simulator call log; qpc-frequency [1-9][0-9]*");
    EXPECT_TRUE(std::regex_match(lines[0], header)) << lines[0];
    std::vector<long long> stamps;
    for (const std::string& line : lines) {
        // Lines starting with "# " are headers and carry no stamp.
        if (line.rfind("# ", 0) == 0) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, std::regex("([0-9]+) .+"))) << line;
        stamps.push_back(std::stoll(m[1]));
    }
    // Three stamped calls: InitRifle and the two kicks, in non-decreasing stamp order.
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
}

TEST_F(SimulatorLibrary, ResetStartsAFreshLogAndRereadsTheConfig) {
    useConfig("battery 5\n");
    EXPECT_EQ(GetBatteryLevel(), 5);
    // Resetting discards the log and the loaded config, so the next call reads the new config file
    // and the log holds only calls made after the reset.
    TalonixSimReset();
    useConfig("battery 6\n");
    EXPECT_EQ(GetBatteryLevel(), 6);
    std::vector<std::string> c = calls();
    EXPECT_EQ(c, std::vector<std::string>{"GetBatteryLevel() = 6"});
}
