// bench-update-check: what the start-up's version check costs a user who
// waits for the companion's window: with no update server listening (the
// floor: the check fails at once), with the server answering "no update",
// and with a server that takes the connection and never answers (the check
// waits for its connect timeout).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CompanionProcess.h"
#include "LocalUpdateServer.h"

namespace {

void printHelp() {
    printf(
        "Usage: bench-update-check [--starts N]\n"
        "\n"
        "Starts the companion (from dist/, as a user starts it) N times (default 5) in each of\n"
        "three settings of its update server and reports the time from process creation to its\n"
        "main window shown and its pipe accepting:\n"
        "  nothing listening   the check fails at once: the floor\n"
        "  answering           a local HTTPS server answers with the installed version (no update)\n"
        "  silent              a local server takes the connection and never answers\n"
        "The version check's connect timeout is 3 s: the silent case should cost about that much\n"
        "over the floor, and the answering case well under a second.\n");
}

// One row of the report: its label, the update URL the companion is given, and the certificate
// file it trusts, which is empty when nothing listens.
struct Setting {
    const char* name;
    std::string server;
    std::wstring ca;
};

// Each start uses a fresh companion and is timed from just before start() to its return. A failed
// start is reported and skipped, so the result can hold fewer than `starts` times.
std::vector<double> measure(const Setting& setting, int starts) {
    std::vector<double> times;
    for (int i = 0; i < starts; ++i) {
        CompanionProcess companion;
        // Being static, this survives across calls, so the start description prints once for the
        // whole run rather than once per setting.
        static bool described = false;
        if (!described) printf("%s\n", companion.startDescription());
        described = true;
        // Same version as the local server serves, so an answering server means "no update".
        companion.writeProgramFile(L"Version.txt", "1.3");
        companion.setUpdateServer(setting.server, setting.ca);
        const LONGLONG begin = now();
        if (!companion.start()) {
            printf("%s, start %d: the companion did not start\n", setting.name, i + 1);
            continue;
        }
        times.push_back(ms(now() - begin));
        // Only the first start of each setting checks its log for the version check's entry.
        if (i == 0 && companion.settledLog().find("Web : ") == std::string::npos)
            printf("%s: the companion logged no version check\n", setting.name);
        companion.close();
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    int starts = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        }
        // A `--starts` with no value after it falls through to the unknown-argument error. A value
        // of 0 or less makes every setting's times empty, and each row is then left out.
        if (i + 1 < argc && arg == "--starts") {
            starts = atoi(argv[++i]);
        } else {
            fprintf(stderr, "bench-update-check: unknown argument %s (see --help)\n", arg.c_str());
            return 2;
        }
    }

    LocalUpdateServer server;
    if (!server.running()) {
        fprintf(stderr, "bench-update-check: the local update server did not start\n");
        return 1;
    }
    server.serveVersion("1.3\n");
    const Setting settings[] = {
        {"nothing listening", "https://localhost:1", L""},
        {"answering", server.baseUrl(), server.caFile()},
        {"silent", server.silentUrl(), server.caFile()},
    };
    printf("start to window shown and pipe accepting, %d starts each\n", starts);
    // Median of the first setting that produced any times, normally "nothing listening". The other
    // rows print their difference from it.
    double floor = 0;
    for (const Setting& setting : settings) {
        const std::vector<double> times = measure(setting, starts);
        if (times.empty()) continue;
        const double median = percentile(times, 0.5);
        if (floor == 0) floor = median;
        // Percentile 1.0 is the largest time of the setting's starts.
        printf("  %-18s median %8.1f ms  max %8.1f ms  over the floor %+8.1f ms\n", setting.name, median,
               percentile(times, 1.0), median - floor);
    }
    return 0;
}
