// What the benchmarks share: the performance counter, percentiles, short
// sleeps and a process's CPU time.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class CompanionProcess;

LONGLONG now();                                           // QueryPerformanceCounter
double ms(LONGLONG ticks);                                // counter ticks in milliseconds
LONGLONG ticks(double seconds);                           // seconds in counter ticks
double percentile(std::vector<double> values, double p);  // p in 0..1
void pauseMicroseconds(int microseconds);                 // NtDelayExecution: fine-grained under Wine
// Sleeps until the counter reaches `deadline`, to within a few microseconds
// under Wine and to the timer tick on Windows (timeBeginPeriod(1) makes it 1 ms).
void waitUntil(LONGLONG deadline);
// A benchmark's main: "--help" prints the help; otherwise the arguments are
// parsed (the help and status 2 when they are wrong) and the run made with a
// 1 ms system timer period, which paced sends need on Windows.
int benchmarkMain(int argc, char** argv, void (*printHelp)(), const std::function<bool()>& parseArguments,
                  const std::function<int()>& run);
// "Wine 8.0" or "Windows".
const char* platformName();

// A request sent, stamped just before it left, or a call that landed,
// stamped on entry; `id` tells which request (a kick's power, say).
struct Stamp {
    int id;
    LONGLONG qpc;
};
// The KickChannel calls in the companion's simulated-library call log since
// `since`, with their power as id.
std::vector<Stamp> kickCalls(const CompanionProcess& companion, LONGLONG since);
// Latencies in ms, sorted: each landed call belongs to the latest send of its
// id (1..ids) stamped before it; an id comes round again only every `ids`
// requests, long after its call. Calls with no such send are left out.
std::vector<double> matchLatencies(const std::vector<Stamp>& sent, const std::vector<Stamp>& landed, int ids);
// The companion's CPU time in seconds, user + kernel. Under Wine it comes
// from the Unix process (/proc/<pid>/stat, 10 ms resolution), found by the
// program's own folder in its command line: Wine's GetProcessTimes of
// another process reads 0, or for a detached one a figure well above what
// the kernel counts. On Windows, GetProcessTimes.
double companionCpuSeconds(const CompanionProcess& companion);
// "<what> for W s: C CPU s, ..." from two readings of companionCpuSeconds
// taken W seconds apart, or why there is no figure.
void printIdleCpu(const char* what, double before, double after, double wallSeconds);
