// bench-sdk: what the native-game SDK costs a game. How long one kick call
// holds up the game's thread with the companion present, stalled (its
// threads held still) and absent; and how long a kick takes from the call to
// the device library's KickChannel, against a raw client's WriteFile in the
// same run. The real companion runs with the simulated device library,
// whose call log stamps every call with QueryPerformanceCounter.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "talonix.h"

namespace {

const char kConfig[] = "research_interval_ms 0\ndevice 2 90 1 Bench unit\n";
constexpr int kIds = 250;  // powers 1..250 serve as request ids

struct Options {
    double seconds = 3;
    double rate = 1000;  // calls a second
};

// Runs `tick(i)` for i = 0, 1, ... at a steady rate for the given time.
void interleaved(const Options& options, const std::function<void(long long)>& tick) {
    const LONGLONG start = now() + ticks(0.05);
    const double interval = static_cast<double>(ticks(1.0)) / options.rate;
    for (long long i = 0;; ++i) {
        const LONGLONG due = start + static_cast<LONGLONG>(interval * static_cast<double>(i));
        if (due >= start + ticks(options.seconds)) break;
        waitUntil(due);
        tick(i);
    }
}

// One paced run of calls: how long each took, and when each was made.
struct Calls {
    std::vector<double> costUs;
    std::vector<Stamp> made;
    unsigned long sent = 0, dropped = 0;  // by the SDK, during the run
};

// What the SDK did with the requests made since `before`.
void settle(talonix::Client& client, const talonix::Stats& before, Calls& calls) {
    client.flush(2000);
    const talonix::Stats after = client.stats();
    calls.sent = after.sent - before.sent;
    calls.dropped = after.dropped_late + after.dropped_queue_full - before.dropped_late - before.dropped_queue_full;
}

// Calls `call(id)` at a steady rate for the given time, stamping each.
Calls paced(const Options& options, const std::function<bool(int)>& call) {
    Calls out;
    interleaved(options, [&](long long i) {
        const int id = static_cast<int>(i % kIds) + 1;
        const LONGLONG before = now();
        if (call(id)) out.made.push_back({id, before});
        out.costUs.push_back(ms(now() - before) * 1000.0);
    });
    return out;
}
Calls sdkCalls(talonix::Client& client, const Options& options) {
    const talonix::Stats before = client.stats();
    Calls calls =
        paced(options, [&](int id) { return client.kick(id, talonix::Target::Rifles) == talonix::Error::Ok; });
    settle(client, before, calls);
    return calls;
}

void printCost(const char* situation, const Calls& calls) {
    printf("%-28s %6zu %9.2f %8.2f %8.1f %7lu %8lu\n", situation, calls.costUs.size(), percentile(calls.costUs, 0.5),
           percentile(calls.costUs, 0.99),
           calls.costUs.empty() ? 0.0 : *std::max_element(calls.costUs.begin(), calls.costUs.end()), calls.sent,
           calls.dropped);
    fflush(stdout);
}

// Waits until the calls stop coming, then matches them to what was made.
std::vector<double> endToEnd(const CompanionProcess& companion, const Calls& calls) {
    const LONGLONG since = calls.made.empty() ? 0 : calls.made.front().qpc;
    std::vector<Stamp> landed = kickCalls(companion, since);
    for (ULONGLONG quietSince = GetTickCount64(); GetTickCount64() - quietSince < 500;) {
        Sleep(50);
        std::vector<Stamp> again = kickCalls(companion, since);
        if (again.size() != landed.size()) quietSince = GetTickCount64();
        landed = std::move(again);
    }
    return matchLatencies(calls.made, landed, kIds);
}

void printLatency(const char* label, const Calls& calls, const std::vector<double>& latencies) {
    printf("%-34s %6zu %8zu %10.3f %7.3f %7.3f\n", label, calls.made.size(), latencies.size(),
           percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.empty() ? 0.0 : latencies.back());
    fflush(stdout);
}

void printHelp() {
    printf(
        "Usage: bench-sdk [--seconds S] [--rate N]\n"
        "\n"
        "Starts the companion from dist/ as a user does (no console inherited: it makes its own)\n"
        "with the simulated device library, and a game's client of the native-game SDK\n"
        "(sdk/talonix.h) in this program. It kicks N times a second (default 1000), S seconds\n"
        "(default 3) in each situation, and reports:\n"
        "  - the cost of one talonix_kick call to the calling thread (median, p99, max, in\n"
        "    microseconds) with the companion present, stalled (all its threads held still, so\n"
        "    that it reads nothing) and absent (closed);\n"
        "  - with the companion present, the latency from the call to the simulated library's\n"
        "    KickChannel entry; in the same run a raw client (a synchronous WriteFile on its own\n"
        "    connection) takes turns with the SDK, call for call, as the floor and to show what a\n"
        "    write costs a thread that makes it itself.\n"
        "Each request's power (1..250, in turn) identifies it. No other companion may be running.\n"
        "Exit status: 0 when the runs completed and the companion closed cleanly.\n");
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        double* value = strcmp(argv[i], "--seconds") == 0 ? &options.seconds
                        : strcmp(argv[i], "--rate") == 0  ? &options.rate
                                                          : nullptr;
        if (!value || i + 1 >= argc) return false;
        *value = atof(argv[++i]);
        if (*value <= 0 || *value > (value == &options.rate ? 20000 : 600)) return false;
    }
    return true;
}

int benchmark(const Options& options) {
    if (companionPipeServed()) {
        fprintf(stderr, "bench-sdk: the pipe is already served; close the other companion first\n");
        return 1;
    }
    CompanionProcess companion(kConfig);
    if (!companion.start()) {
        fprintf(stderr, "bench-sdk: the companion did not start\n");
        return 1;
    }
    printf("native-game SDK (%s, %.0f kicks/s, %g s each)\n", platformName(), options.rate, options.seconds);
    printf("%s\n", companion.startDescription());
    talonix::Client game;
    for (int i = 0; i < 500 && !game.connected(); ++i) Sleep(10);
    if (!game.connected()) {
        fprintf(stderr, "bench-sdk: the SDK did not connect\n");
        return 1;
    }
    // A second unreported: the first requests after start-up pay for loading.
    sdkCalls(game, {1.0, options.rate});

    // The SDK's calls and a raw client's writes take turns in one run, so
    // that both meet the same machine: ids 1..125 are the SDK's, 126..250 raw.
    NativeGameClient raw;
    if (!raw.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000) || !raw.handshake(acceptedHandshakeToken(), 5000)) {
        fprintf(stderr, "bench-sdk: the raw client did not connect\n");
        return 1;
    }
    Calls present, rawCalls;
    const talonix::Stats before = game.stats();
    interleaved(options, [&](long long i) {
        const bool sdk = i % 2 == 0;
        Calls& calls = sdk ? present : rawCalls;
        const int id = static_cast<int>((i / 2) % (kIds / 2)) + (sdk ? 1 : kIds / 2 + 1);
        const LONGLONG before = now();
        const bool made = sdk ? game.kick(id, talonix::Target::Rifles) == talonix::Error::Ok
                              : raw.send(NativeGameClient::kickText(id));
        if (made) calls.made.push_back({id, before});
        calls.costUs.push_back(ms(now() - before) * 1000.0);
    });
    settle(game, before, present);
    rawCalls.sent = rawCalls.made.size();
    const std::vector<double> sdkLatency = endToEnd(companion, present);
    const std::vector<double> rawLatency = endToEnd(companion, rawCalls);

    companion.setSuspended(true);
    Calls stalled = sdkCalls(game, options);
    companion.setSuspended(false);
    const long code = companion.close();
    for (int i = 0; i < 100 && game.connected(); ++i) Sleep(10);
    Calls absent = sdkCalls(game, options);

    printf("cost of one kick call to the game's thread:\n");
    printf("companion                     calls  median us   p99 us   max us    sent  dropped\n");
    printCost("present", present);
    printCost("stalled (threads held)", stalled);
    printCost("absent (closed)", absent);
    printCost("(raw WriteFile, present)", rawCalls);
    printf("from the call to KickChannel, companion present:\n");
    printf("                                     sent  matched  median ms  p99 ms  max ms\n");
    printLatency("SDK call (talonix_kick)", present, sdkLatency);
    printLatency("raw WriteFile, in turn, the floor", rawCalls, rawLatency);
    const double rawMedian = percentile(rawLatency, 0.5);
    printf("SDK/raw median ratio %.2f, p99 ratio %.2f\n", rawMedian > 0 ? percentile(sdkLatency, 0.5) / rawMedian : 0.0,
           percentile(rawLatency, 0.99) > 0 ? percentile(sdkLatency, 0.99) / percentile(rawLatency, 0.99) : 0.0);
    printf("targets: call p99 under 20 us in every situation; call -> KickChannel p99 under 1.5 ms\n");
    printf("companion exit code %ld\n", code);
    return code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    return benchmarkMain(
        argc, argv, printHelp, [&] { return parse(argc, argv, options); }, [&] { return benchmark(options); });
}
