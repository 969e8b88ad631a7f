// The library's exports. Each one takes the performance counter on entry,
// hands over to the Simulator, and lets no exception out of the DLL.
#include <string>

#include "Simulator.h"
#include "TalonixApi.h"
#include "TalonixSim.h"

using talonix_sim::formatSeconds;
using talonix_sim::qpcNow;
using talonix_sim::Simulator;

namespace {

// The cast selects the unsigned overload of std::to_string, so a power of 200 is written as the
// digits "200".
std::string power(uint8_t value) { return std::to_string(static_cast<unsigned>(value)); }

}  // namespace

TALONIX_API int InitRifle() {
    // The counter is read before the try and before the simulator takes its lock, so the logged
    // time is the moment of the call, not the moment the lock was won.
    int64_t qpc = qpcNow();
    try {
        return Simulator::instance().initRifle(qpc);
    } catch (...) {
        return 0;
    }
}

TALONIX_API TalonixList* GetDevices() {
    int64_t qpc = qpcNow();
    try {
        return Simulator::instance().getDevices(qpc);
    } catch (...) {
        // Any failure yields null, the same value the simulator returns before InitRifle has built
        // the table.
        return nullptr;
    }
}

TALONIX_API int TestDevice(TalonixDeviceRecord* device) {
    int64_t qpc = qpcNow();
    try {
        return Simulator::instance().testDevice(qpc, device);
    } catch (...) {
        return 0;
    }
}

TALONIX_API int ShotChannel(uint8_t kickPower, uint8_t rumblePower, float durationSeconds, int32_t channelCode) {
    int64_t qpc = qpcNow();
    try {
        // The call text is built inside the try because string building can throw, and no
        // exception may leave the export.
        std::string call = "ShotChannel(" + power(kickPower) + ", " + power(rumblePower) + ", " +
                           formatSeconds(durationSeconds) + ", " + std::to_string(channelCode) + ")";
        return Simulator::instance().outputToChannel(qpc, call, channelCode);
    } catch (...) {
        return 0;
    }
}

TALONIX_API int KickChannel(uint8_t kickPower, int32_t channelCode) {
    int64_t qpc = qpcNow();
    try {
        std::string call = "KickChannel(" + power(kickPower) + ", " + std::to_string(channelCode) + ")";
        // The call text goes to the log; the return value is how many devices the channel reached.
        return Simulator::instance().outputToChannel(qpc, call, channelCode);
    } catch (...) {
        return 0;
    }
}

TALONIX_API int RumbleChannel(uint8_t rumblePower, float durationSeconds, int32_t channelCode) {
    int64_t qpc = qpcNow();
    try {
        std::string call = "RumbleChannel(" + power(rumblePower) + ", " + formatSeconds(durationSeconds) + ", " +
                           std::to_string(channelCode) + ")";
        return Simulator::instance().outputToChannel(qpc, call, channelCode);
    } catch (...) {
        return 0;
    }
}

// Rumble names no channel, so it goes to all seven entries.
TALONIX_API int Rumble(uint8_t rumblePower, float durationSeconds) {
    int64_t qpc = qpcNow();
    try {
        std::string call = "Rumble(" + power(rumblePower) + ", " + formatSeconds(durationSeconds) + ")";
        return Simulator::instance().outputToAll(qpc, call);
    } catch (...) {
        return 0;
    }
}

// The argument is passed through unchanged; the simulator treats any nonzero value as on.
TALONIX_API int SetActive(int32_t on) {
    int64_t qpc = qpcNow();
    try {
        return Simulator::instance().setActive(qpc, on);
    } catch (...) {
        return 0;
    }
}

TALONIX_API int GetBatteryLevel() {
    int64_t qpc = qpcNow();
    try {
        return Simulator::instance().batteryLevel(qpc);
    } catch (...) {
        return 0;
    }
}

// No counter is read here because reset logs no timed call. It returns 1 once the simulator's
// threads have stopped and its state is cleared.
TALONIX_API int TalonixSimReset() {
    try {
        Simulator::instance().reset();
        return 1;
    } catch (...) {
        return 0;
    }
}
