// bench-knuckles-fix: how soon a kick's freeze becomes visible in
// "VEXA_SI_DATA" to another process (as the hook library in the VR server
// sees it), and what the companion costs while nothing happens.
//
// The real companion runs with a "last" preset that turns the knuckles fix
// on with no base freeze, so each kick of power 255 freezes for 102 ms. The
// latency is taken from the device library's KickChannel entry (stamped in
// the simulator's call log right after the freeze was started) and, as an
// upper bound, from the client's WriteFile of the request.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "PresetText.h"
#include "SimTestSupport.h"
#include "shared/SharedMemory.h"

namespace {

uint8_t freezeOf(SharedRecordSection& data) {
    KnucklesFixSettings record{};
    data.read(&record, sizeof record);
    return record.freeze;
}

bool waitFreeze(SharedRecordSection& data, uint8_t wanted, LONGLONG& seenAt, double timeoutMs) {
    LONGLONG start = now();
    while (ms(now() - start) < timeoutMs) {
        if (freezeOf(data) == wanted) {
            seenAt = now();
            return true;
        }
        pauseMicroseconds(50);  // tighter polling keeps the Wine server busy and slows the writer
    }
    return false;
}

void printHelp() {
    printf(
        "Usage: bench-knuckles-fix [--kicks N] [--idle-seconds S]\n"
        "\n"
        "Starts the companion (from dist/) with the knuckles fix on, sends N kicks (default 300)\n"
        "through the native pipe one after another, and reports how soon each kick's freeze = 1\n"
        "is visible in \"VEXA_SI_DATA\" from this process: median and p99, from the device\n"
        "library's KickChannel entry (about when the freeze started) and from the request's\n"
        "WriteFile. Then measures the companion's CPU time over S idle seconds (default 30).\n");
}

}  // namespace

int main(int argc, char** argv) {
    int kicks = 300;
    double idleSeconds = 30;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        } else if (arg == "--kicks" && i + 1 < argc) {
            kicks = std::max(1, atoi(argv[++i]));
        } else if (arg == "--idle-seconds" && i + 1 < argc) {
            idleSeconds = std::max(1.0, atof(argv[++i]));
        } else {
            fprintf(stderr, "bench-knuckles-fix: unknown argument %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    if (companionPipeServed()) {
        fprintf(stderr, "bench-knuckles-fix: a companion is already running; close it first\n");
        return 1;
    }
    CompanionProcess companion("research_interval_ms 0\ndevice 2 90 1 Bench unit\n");
    PresetText last{"last"};
    last.knucklesFixEnabled = 1;
    last.freezeDuration = 0;
    companion.writeProgramFile(L"Profils.txt", last.line());
    NativeGameClient game;
    SharedRecordSection data;
    if (!companion.start() || !data.open(kKnucklesFixSection, 0) ||
        !game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000) || !game.handshake(acceptedHandshakeToken(), 5000)) {
        fprintf(stderr, "bench-knuckles-fix: the companion did not start\n");
        return 1;
    }

    std::vector<LONGLONG> sent, seen;
    for (int i = 0; i < kicks; ++i) {
        LONGLONG at = 0, rise = 0, fall = 0;
        at = now();
        if (!game.send("978x0|255") || !waitFreeze(data, 1, rise, 2000) || !waitFreeze(data, 0, fall, 2000)) {
            fprintf(stderr, "bench-knuckles-fix: kick %d: no freeze seen\n", i);
            continue;
        }
        sent.push_back(at);
        seen.push_back(rise);
    }
    Sleep(200);
    std::vector<LONGLONG> calls = companion.kickStamps();
    std::vector<double> fromKick, fromWrite;
    for (size_t i = 0; i < seen.size(); ++i) {
        fromWrite.push_back(ms(seen[i] - sent[i]));
        // The call that belongs to this kick: the first one stamped after its
        // send. The freeze starts just before it, so the difference may be
        // negative: the record was out before the device library was called.
        auto call = std::lower_bound(calls.begin(), calls.end(), sent[i]);
        if (call != calls.end() && (i + 1 == seen.size() || *call < sent[i + 1]))
            fromKick.push_back(ms(seen[i] - *call));
    }

    double cpuBefore = companionCpuSeconds(companion);
    LONGLONG idleStart = now();
    Sleep(static_cast<DWORD>(idleSeconds * 1000));
    double cpuAfter = companionCpuSeconds(companion);
    double wall = ms(now() - idleStart) / 1000.0;

    printf("%s\n", companion.startDescription());
    printf("knuckles fix: kick -> freeze = 1 visible in VEXA_SI_DATA from another process (%zu kicks)\n", seen.size());
    printf(
        "  from KickChannel entry (negative: published before the library call): median %.3f ms, p99 %.3f ms, "
        "max %.3f ms (%zu matched)\n",
        percentile(fromKick, 0.5), percentile(fromKick, 0.99), percentile(fromKick, 1.0), fromKick.size());
    printf("  from the request's WriteFile: median %.3f ms, p99 %.3f ms, max %.3f ms\n", percentile(fromWrite, 0.5),
           percentile(fromWrite, 0.99), percentile(fromWrite, 1.0));
    printIdleCpu("companion idle", cpuBefore, cpuAfter, wall);
    long code = companion.close();
    printf("companion exit code %ld\n", code);
    return code == 0 ? 0 : 1;
}
