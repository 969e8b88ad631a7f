// What the companion's service tests share: the simulator fixture plus the
// companion's own log, captured through TALONIX_LOG_FILE.
#pragma once

#include <string>

#include "SimTestSupport.h"

class CompanionTest : public SimulatorLibrary {
protected:
    void SetUp() override;
    // The companion's log lines written since SetUp.
    std::string companionLog() const;
    // The simulator's call lines that start with `prefix`.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

private:
    size_t logStart = 0;
};
