// bench-vr-haptics: how long a VR game's controller vibration takes from the
// moment the (fake) runtime makes it available to the device library's
// KickChannel entry, and what the companion costs while it listens with no
// events. The real companion runs with a "last" preset that puts the "All"
// channel into backward compatibility (kicks only, no minimum delay), and our
// openvr_api.dll finds the fake runtime through the environment overrides.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CompanionProcess.h"
#include "FakeVrRuntime.h"
#include "PresetText.h"
#include "SimTestSupport.h"

namespace {

void printHelp() {
    printf(
        "Usage: bench-vr-haptics [--events N] [--idle-seconds S]\n"
        "\n"
        "Starts the companion (from dist/) against a fake VR runtime, makes N haptic-vibration\n"
        "events available (default 1000), one every 3 ms, and reports the latency from each event's\n"
        "arrival in the runtime's queue to the device library's KickChannel entry (median, p99).\n"
        "Then measures the companion's CPU time while it listens with no events for S seconds\n"
        "(default 20).\n");
}

}  // namespace

int main(int argc, char** argv) {
    int events = 1000;
    double idleSeconds = 20;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        } else if (arg == "--events" && i + 1 < argc) {
            events = std::max(1, atoi(argv[++i]));
        } else if (arg == "--idle-seconds" && i + 1 < argc) {
            idleSeconds = std::max(1.0, atof(argv[++i]));
        } else {
            fprintf(stderr, "bench-vr-haptics: unknown argument %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    if (companionPipeServed()) {
        fprintf(stderr, "bench-vr-haptics: a companion is already running; close it first\n");
        return 1;
    }
    fake_vr::FakeVrRuntime runtime;  // first: the companion inherits its environment
    runtime.setHmdPresent(true);
    CompanionProcess companion("research_interval_ms 0\ndevice 2 90 1 Bench unit\n");
    PresetText last{"last"};
    ChannelTokens& all = last.channels[6];
    all.backwardCompatibility = 1;
    all.minShotDelay = 0;
    all.leftAsRumble = 0;  // one output an event
    companion.writeProgramFile(L"Profils.txt", last.line());
    if (!companion.start() || !companion.waitForLog("OpenVR : VR runtime successfully initialized\n", 10000)) {
        fprintf(stderr, "bench-vr-haptics: the companion did not connect to the fake runtime\n");
        return 1;
    }

    std::vector<LONGLONG> pushed;
    LONGLONG next = now();
    const LONGLONG step = static_cast<LONGLONG>(3.0 / ms(1));  // 3 ms in counter ticks
    for (int i = 0; i < events; ++i) {
        while (now() < next) pauseMicroseconds(100);
        pushed.push_back(now());
        if (!runtime.pushHaptic(1, vr::TrackedControllerRole_LeftHand, 1.0f, 0.01f)) pushed.pop_back();
        next += step;
    }
    companion.waitFor([&] { return companion.kickStamps().size() >= pushed.size(); }, 10000);
    std::vector<LONGLONG> calls = companion.kickStamps();
    std::vector<double> latency;
    for (size_t i = 0, c = 0; i < pushed.size() && c < calls.size(); ++i) {
        while (c < calls.size() && calls[c] < pushed[i]) ++c;  // a call before this event belongs to an earlier one
        if (c == calls.size()) break;
        if (i + 1 < pushed.size() && calls[c] >= pushed[i + 1]) continue;  // this event made no call
        latency.push_back(ms(calls[c++] - pushed[i]));
    }

    double cpuBefore = companionCpuSeconds(companion);
    LONGLONG idleStart = now();
    Sleep(static_cast<DWORD>(idleSeconds * 1000));
    double cpuAfter = companionCpuSeconds(companion);
    double wall = ms(now() - idleStart) / 1000.0;

    printf("%s\n", companion.startDescription());
    printf("VR haptics: event available in the runtime -> KickChannel entry (%zu events, one every 3 ms)\n",
           pushed.size());
    printf("  matched %zu: median %.3f ms, p99 %.3f ms, max %.3f ms\n", latency.size(), percentile(latency, 0.5),
           percentile(latency, 0.99), percentile(latency, 1.0));
    printIdleCpu("companion listening with no events", cpuBefore, cpuAfter, wall);
    long code = companion.close();
    printf("companion exit code %ld\n", code);
    return code == 0 ? 0 : 1;
}
