// What the hook library's attach adds to the VR server's start: the time
// the server's LoadLibrary of the library takes (the loader lock is held
// all along), as the VR server emulation host measures it, over N runs of
// the host, each a process of its own (the library pins itself: it is
// loaded once per process). The rest of the library's start runs on its
// own thread and is not part of this figure.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace {

constexpr double kTargetMs = 20;

double percentileOf(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[size_t(p * double(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::printf(
                "usage: bench-hook-attach [--runs N]\n"
                "Starts the VR server emulation host N times and prints how long its LoadLibrary of\n"
                "the hook library took (median, p90, worst) against the %.0f ms target.\n",
                kTargetMs);
            return 0;
        }
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring root = std::wstring(temp) + L"talonix-bench-attach-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root.c_str(), nullptr);

    std::vector<double> loads;
    for (int run = 0; run < runs; ++run) {
        const ProgramRun host = runProgram(serverHostPath(), L"--root \"" + root + L"\" serve 0");
        const size_t at = host.output.find("hook loaded 1 in ");
        double ms = 0;
        if (host.exitCode != 0 || at == std::string::npos ||
            std::sscanf(host.output.c_str() + at, "hook loaded 1 in %lf ms", &ms) != 1) {
            std::fprintf(stderr, "bench-hook-attach: the host failed:\n%s\n", host.output.c_str());
            return 1;
        }
        loads.push_back(ms);
    }
    std::printf(
        "hook library attach (LoadLibrary in the server), %d runs: median %.0f ms, p90 %.0f ms, worst %.0f ms"
        " (target under %.0f ms)\n",
        runs, percentileOf(loads, 0.5), percentileOf(loads, 0.9), percentileOf(loads, 1.0), kTargetMs);
    return 0;
}
