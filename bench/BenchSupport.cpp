/*
 * Timing helpers built on the performance counter, plus a percentile, short sleeps, a shared main
 * for the benchmarks, and readers of the companion's call log and CPU time. now, ms and ticks
 * convert between counter ticks and wall time, and waitUntil combines them with pauseMicroseconds
 * to sleep until a deadline. kickCalls and matchLatencies pair each landed call with the send that
 * caused it, giving sorted latencies for percentile. companionCpuSeconds first searches the Unix
 * process list under Z:\proc and otherwise uses GetProcessTimes; printIdleCpu turns two of its
 * readings into one report line.
 */
#include "BenchSupport.h"
// after windows.h, whose types it uses
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CompanionProcess.h"
#include "SimTestSupport.h"

LONGLONG now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double ms(LONGLONG ticks) {
    // The counter frequency is read once, on the first call, and kept for every later conversion;
    // with a 10 MHz counter, 5,000 ticks give 0.5 ms.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return 1000.0 * static_cast<double>(ticks) / frequency;
}

// The cast rounds toward zero; with a 10 MHz counter, 0.1 s becomes 1,000,000 ticks.
LONGLONG ticks(double seconds) {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return static_cast<LONGLONG>(seconds * frequency);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest-rank index, rounded half up, over the sorted copy: with 5 values, p = 0.99 gives
    // 0.99 * 4 + 0.5 = 4.46, so index 4, the largest; with 4 values, p = 0.5 gives index 2, the
    // upper of the two middle ones. The min keeps a p above 1 in range.
    size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void pauseMicroseconds(int microseconds) {
    using Delay = LONG(WINAPI*)(BOOLEAN, const LARGE_INTEGER*);
    static const auto delay = reinterpret_cast<Delay>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDelayExecution")));
    LARGE_INTEGER relative;
    // A negative interval is taken as relative, so 500 µs becomes -5,000. When the export is not
    // found, the call returns at once without pausing.
    relative.QuadPart = -10LL * microseconds;  // 100 ns units
    if (delay) delay(FALSE, &relative);
}

void waitUntil(LONGLONG deadline) {
    for (LONGLONG left = deadline - now(); left > 0; left = deadline - now()) {
        const double leftUs = ms(left) * 1000.0;
        // Sleeps to within about 10 µs of the deadline and then checks again: with 1 ms left it
        // pauses 990 µs. Under 20 µs it only yields, so the last stretch is spun.
        if (leftUs > 20)
            pauseMicroseconds(static_cast<int>(leftUs - 10));
        else
            SwitchToThread();
    }
}

int benchmarkMain(int argc, char** argv, void (*printHelp)(), const std::function<bool()>& parseArguments,
                  const std::function<int()>& run) {
    // The help is given only when "--help" is the sole argument; otherwise a failed parse prints
    // it and returns 2.
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        printHelp();
        return 0;
    }
    if (!parseArguments()) {
        printHelp();
        return 2;
    }
    // The 1 ms timer period is asked for only around run, and timeBeginPeriod is matched by
    // timeEndPeriod.
    timeBeginPeriod(1);
    int status = run();
    timeEndPeriod(1);
    return status;
}

const char* platformName() {
    using Version = const char*(CDECL*)();
    auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    // The name is built once and kept in a static, so the returned pointer stays valid for the
    // program's life.
    static std::string name = version ? std::string("Wine ") + version() : "Windows";
    return name.c_str();
}

std::vector<Stamp> kickCalls(const CompanionProcess& companion, LONGLONG since) {
    std::vector<Stamp> calls;
    for (const std::string& line : readLines(companion.folder() + L"calls.log")) {
        long long qpc = 0;
        unsigned power = 0;
        int channel = 0;
        // A line is skipped if it does not fill all three fields or was stamped before `since`;
        // the power becomes the id.
        if (sscanf(line.c_str(), "%lld KickChannel(%u, %d)", &qpc, &power, &channel) == 3 && qpc >= since)
            calls.push_back({static_cast<int>(power), qpc});
    }
    return calls;
}

std::vector<double> matchLatencies(const std::vector<Stamp>& sent, const std::vector<Stamp>& landed, int ids) {
    // There is one list per id, indexed by the id itself, so slot 0 stays empty.
    std::vector<std::vector<LONGLONG>> sentById(ids + 1);
    for (const Stamp& s : sent)
        if (s.id >= 1 && s.id <= ids) sentById[s.id].push_back(s.qpc);
    std::vector<std::vector<char>> used(ids + 1);
    for (int id = 1; id <= ids; ++id) {
        std::sort(sentById[id].begin(), sentById[id].end());
        used[id].assign(sentById[id].size(), 0);
    }
    std::vector<double> latencies;
    for (const Stamp& call : landed) {
        if (call.id < 1 || call.id > ids) continue;
        const std::vector<LONGLONG>& stamps = sentById[call.id];
        // The send used is the latest one stamped at or before the call. For id 3 sent at 100 and
        // 500, a call at 520 takes 500 and gives ms(20); a second call at 530 finds it used and is
        // dropped; a call at 50 has no earlier send and is dropped.
        auto after = std::upper_bound(stamps.begin(), stamps.end(), call.qpc);
        if (after == stamps.begin()) continue;
        size_t at = static_cast<size_t>(after - stamps.begin()) - 1;
        if (used[call.id][at]) continue;
        used[call.id][at] = 1;
        latencies.push_back(ms(call.qpc - stamps[at]));
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

namespace {

double windowsCpuSeconds(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    auto seconds = [](FILETIME t) {
        // FILETIME counts 100 ns units, so 10^7 of them make a second. A failed query reads as 0.
        return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

double unixCpuSeconds(const std::string& needle) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA("Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return -1;
    double seconds = -1;
    do {
        std::string pid = entry.cFileName;
        // Only entries with numeric names are process folders.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::wstring folder = L"Z:\\proc\\" + std::wstring(pid.begin(), pid.end());
        if (readText(folder + L"\\cmdline").find(needle) == std::string::npos) continue;
        std::string stat = readText(folder + L"\\stat");
        // The last ')' ends the command name, which may itself hold spaces or parentheses; the
        // fields start two characters after it.
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        unsigned long long utime = 0, stime = 0;
        // After "pid (name) ": state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
        if (sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) ==
            2) {
            // utime and stime are counted in clock ticks and taken here as 100 per second. The
            // first process whose command line holds the needle wins; -1 means none was found.
            seconds = static_cast<double>(utime + stime) / 100.0;
            break;
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return seconds;
}

}  // namespace

double companionCpuSeconds(const CompanionProcess& companion) {
    std::wstring folder = companion.programFolder();
    std::string needle(folder.begin(), folder.end() - 1);  // without its final backslash
    double fromUnix = unixCpuSeconds(needle);
    // A negative result means no Unix process matched, so the times from the Windows handle are
    // used.
    return fromUnix >= 0 ? fromUnix : windowsCpuSeconds(companion.process());
}

void printIdleCpu(const char* what, double before, double after, double wallSeconds) {
    // Negative readings print a notice instead of figures.
    if (before < 0 || after < 0) {
        printf("%s: CPU time not measured (the companion's process was not found)\n", what);
        return;
    }
    // For example, 0.3 CPU s over 20 s prints 0.9 CPU s per minute and 1.5 % of one core.
    double used = after - before;
    printf(
        "%s for %.1f s: %.3f CPU s, %.3f CPU s per minute, %.2f %% of one core (resolution 0.01 s; %.2f CPU s "
        "since start)\n",
        what, wallSeconds, used, used * 60.0 / wallSeconds, 100.0 * used / wallSeconds, after);
}
