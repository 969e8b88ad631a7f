// A fixture giving each simulator test its own folder, config file and call
// log, with the library reset before and after (TalonixSimReset), so tests
// can run in one process in any order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Files.h"  // fileExists
#include "TalonixApi.h"
#include "TalonixSim.h"

class SimulatorLibrary : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `text` (UTF-8) as the config file and points TALONIX_SIM_CONFIG at it.
    void useConfig(std::string_view text);

    // The call log's lines, without line ends.
    std::vector<std::string> logLines() const;
    // The call lines (not "# " lines) without their counter prefix.
    std::vector<std::string> calls() const;
    // The "# " lines without the "# ".
    std::vector<std::string> notes() const;

    std::wstring folder;   // ends with a backslash
    std::wstring logPath;  // TALONIX_SIM_LOG
};

// A whole file (opened shared, so while another process writes it); empty when missing.
std::string readText(const std::wstring& path);
std::vector<std::string> readLines(const std::wstring& path);
// The call lines of a call log (not its "# " lines), without their time stamp.
std::vector<std::string> callLines(const std::wstring& path);

// The list held by the `entry`-th node of the table (0..5 = codes 2..7, 6 = pool).
TalonixList* entryOf(TalonixList* table, int entry);
void sleepMs(unsigned ms);

// Waits (up to about `timeoutMs`) until `pred()` holds; returns whether it did.
template <typename Pred>
bool waitFor(Pred pred, unsigned timeoutMs = 20000) {
    for (unsigned i = 0; i < timeoutMs / 10; ++i) {
        if (pred()) return true;
        sleepMs(10);
    }
    return pred();
}
