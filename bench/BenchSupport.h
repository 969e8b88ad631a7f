// What the benchmarks share: the performance counter, percentiles, short
// sleeps and a process's CPU time.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CompanionProcess;

LONGLONG now();                                           // QueryPerformanceCounter
double ms(LONGLONG ticks);                                // counter ticks in milliseconds
double percentile(std::vector<double> values, double p);  // p in 0..1
void pauseMicroseconds(int microseconds);                 // NtDelayExecution: fine-grained under Wine
// The companion's CPU time in seconds, user + kernel. Under Wine it comes
// from the Unix process (/proc/<pid>/stat, 10 ms resolution), found by the
// program's own folder in its command line: Wine's GetProcessTimes of
// another process reads 0, or for a detached one a figure well above what
// the kernel counts. On Windows, GetProcessTimes.
double companionCpuSeconds(const CompanionProcess& companion);
// "<what> for W s: C CPU s, ..." from two readings of companionCpuSeconds
// taken W seconds apart, or why there is no figure.
void printIdleCpu(const char* what, double before, double after, double wallSeconds);
