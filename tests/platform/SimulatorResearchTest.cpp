// Devices found over time by the research thread, and many threads calling
// at once.
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "SimTestSupport.h"
#include "devices/DeviceTable.h"

namespace {

// Totals the devices in all six channels and the pool, reading the table again on each call so
// that it follows the research thread.
size_t devicesListed(TalonixList* table) {
    DeviceTableView view = readDeviceTable(table);
    size_t n = view.pool.size();
    for (const auto& channel : view.channels) n += channel.size();
    return n;
}

}  // namespace

TEST_F(SimulatorLibrary, ResearchFindsDevicesOverTimeAndSetActiveZeroPausesIt) {
    // A 30 ms interval, and four devices spread over codes 2, 3 and 4 and the pool; the notes
    // checked at the end expect them found in config order.
    useConfig(
        "research_interval_ms 30\n"
        "device 2 90 1 One\n"
        "device 3 90 1 Two\n"
        "device pool 90 0 Three\n"
        "device 4 90 1 Four\n");
    SetActive(0);  // paused from the start
    ASSERT_EQ(InitRifle(), 1);
    TalonixList* table = GetDevices();
    // 300 ms is ten intervals, time enough for research to have found something had it been
    // running.
    sleepMs(300);
    EXPECT_EQ(devicesListed(table), 0u);

    SetActive(1);
    ASSERT_TRUE(waitFor([&] { return devicesListed(table) >= 1; }));
    SetActive(0);
    size_t paused = devicesListed(table);  // nothing is found after SetActive(0) returns
    sleepMs(300);
    EXPECT_EQ(devicesListed(table), paused);

    SetActive(1);
    ASSERT_TRUE(waitFor([&] { return devicesListed(table) == 4; }));
    DeviceTableView view = readDeviceTable(table);
    EXPECT_TRUE(view.valid);
    // Channel index 2 is code 4.
    EXPECT_EQ(view.channels[2].at(0).name, L"Four");
    EXPECT_EQ(view.pool.at(0).name, L"Three");

    std::vector<std::string> found;
    // Captures the device name quoted after the note's leading counter.
    std::regex foundLine("[0-9]+ found \"(.*)\" -> (channel [2-7]|pool)");
    for (const std::string& note : notes()) {
        std::smatch m;
        if (std::regex_match(note, m, foundLine)) found.push_back(m[1]);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"One", "Two", "Three", "Four"}));
}

TEST_F(SimulatorLibrary, ManyThreadsCallingAtOnceAreEachLoggedOnceOnWholeLines) {
    // A short interval so that the research thread edits the lists while the
    // callers walk them.
    std::string config = "research_interval_ms 1\n";
    std::set<std::string> deviceNames;
    for (int i = 0; i < 24; ++i) {
        std::string name = "Dev " + std::to_string(i);
        deviceNames.insert(name);
        // 24 devices spread over codes 2..7 and the pool by i % 7; e.g. i = 6, 13 and 20 go to the
        // pool, and i = 9 goes to code 4.
        config += "device " + (i % 7 == 6 ? std::string("pool") : std::to_string(2 + i % 7)) + " 50 1 " + name + "\n";
    }
    useConfig(config);
    ASSERT_EQ(InitRifle(), 1);
    TalonixList* table = GetDevices();
    ASSERT_TRUE(waitFor([&] { return devicesListed(table) >= 1; }));
    // The first device on code 2, which the log check below expects to be "Dev 0".
    TalonixDeviceRecord* first = readDeviceTable(table).channels[0].at(0).record;

    constexpr int kThreads = 8;
    constexpr int kKinds = 6;
    // 600 calls per thread: 100 of each of the six kinds.
    constexpr int kCallsPerThread = 100 * kKinds;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, first] {
            // Tags 200..207 mark each thread's logged calls; SetActive gets 1000 + t instead,
            // since its argument is logged as well.
            const uint8_t tag = static_cast<uint8_t>(200 + t);
            for (int i = 0; i < kCallsPerThread; ++i) {
                // Codes 0..8 also reach values outside 2..7.
                int32_t code = i % 9;
                switch (i % kKinds) {
                    case 0:
                        KickChannel(tag, code);
                        break;
                    case 1:
                        RumbleChannel(tag, 0.25f, code);
                        break;
                    case 2:
                        ShotChannel(tag, 7, 0.5f, code);
                        break;
                    case 3:
                        Rumble(tag, 0.0f);
                        break;
                    case 4:
                        SetActive(1000 + t);
                        break;
                    case 5:
                        TestDevice(first);
                        break;  // looks the record up while devices are being added
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Captures the call name, its first numeric argument and, after "-> [", the optional list of
    // devices reached.
    std::regex callLine("[0-9]+ ([A-Za-z]+)\\(([0-9]+)[^)]*\\)(?: -> \\[(.*)\\])?");
    std::map<std::pair<std::string, int>, int> perThreadAndCall;
    int callLines = 0;
    int testDeviceLines = 0;
    for (const std::string& line : logLines()) {
        // Every line must be whole, with no stray CR or LF from writes that interleaved.
        ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos);
        if (line.rfind("# ", 0) == 0) continue;
        ++callLines;
        // The two setup calls are counted but belong to no thread.
        if (line.find(" InitRifle()") != std::string::npos || line.find(" GetDevices()") != std::string::npos) continue;
        if (line.find(" TestDevice(\"Dev 0\")") != std::string::npos) {
            ++testDeviceLines;
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, callLine)) << line;
        int tag = std::stoi(m[2]);
        // Recovers the thread index from the tag, e.g. 203 gives thread 3 and 1005 gives thread 5.
        int thread = m[1] == "SetActive" ? tag - 1000 : tag - 200;
        ++perThreadAndCall[{m[1], thread}];
        std::string reached = m[3];
        // Splits the reached list on "; "; after the last name, start passes the end and the loop
        // stops.
        for (size_t start = 0; !reached.empty() && start <= reached.size();) {
            size_t end = std::min(reached.find("; ", start), reached.size());
            ASSERT_TRUE(deviceNames.count(reached.substr(start, end - start))) << line;
            start = end + 2;
        }
    }
    // 2 + 8 × 600 = 4802 call lines, so each call is logged exactly once.
    EXPECT_EQ(callLines, 2 + kThreads * kCallsPerThread);  // with InitRifle and GetDevices
    // 8 × 600 / 6 = 800 TestDevice lines.
    EXPECT_EQ(testDeviceLines, kThreads * kCallsPerThread / kKinds);
    for (int t = 0; t < kThreads; ++t)
        for (const char* call : {"KickChannel", "RumbleChannel", "ShotChannel", "Rumble", "SetActive"})
            EXPECT_EQ((perThreadAndCall[{call, t}]), kCallsPerThread / kKinds) << call << " thread " << t;
}
