// bench-animation: what the kick animation costs the companion. With the
// animation window shown, the companion's CPU time while nothing moves, then
// while a native game kicks ten times a second, with the paints counted from
// the animation's trace.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "CompanionProcess.h"
#include "NativeGameClient.h"
#include "WindowDriver.h"

namespace {

// These are defaults, replaced by the command-line values, which parsing requires to be above
// zero.
double idleSeconds = 20, animatingSeconds = 10;

void printHelp() {
    printf(
        "Usage: bench-animation [--idle-seconds S] [--animating-seconds S]\n"
        "\n"
        "Starts the companion (from dist/, as a user starts it), turns \"Display Talonix renderer\" on,\n"
        "and reports the companion's CPU time with the animation window shown and nothing moving\n"
        "for S seconds (default 20), then while a native game sends a kick of 255 every 100 ms for\n"
        "S seconds (default 10), with the number of repaints the animation made.\n");
}

// The trace is opened with write sharing so it can be read while the companion may still be adding
// to it; a missing trace counts 0 paints. Each " paint " counts once, because the search restarts
// one character past the last hit.
size_t paintsIn(const std::wstring& trace) {
    HANDLE file = CreateFileW(trace.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    size_t paints = 0;
    for (size_t at = text.find(" paint "); at != std::string::npos; at = text.find(" paint ", at + 1)) ++paints;
    return paints;
}

int run() {
    CompanionProcess companion;
    const std::wstring trace = companion.folder() + L"animation.trace";
    // The trace path is set in this process's environment before the start, so a companion started
    // afterwards can inherit it; it is cleared at the end.
    SetEnvironmentVariableW(L"TALONIX_ANIMATION_TRACE", trace.c_str());
    if (!companion.start()) {
        printf("the companion did not start\n");
        return 1;
    }
    printf("bench-animation (%s; %s)\n", platformName(), companion.startDescription());
    WindowDriver ui(companion);
    ui.commandAndWait(112);
    Sleep(2000);  // the window shown and settled

    double before = companionCpuSeconds(companion);
    // Paints are counted as the difference between two readings, so paints made before the phase
    // are left out.
    const size_t paintsBefore = paintsIn(trace);
    Sleep(static_cast<DWORD>(idleSeconds * 1000));
    double after = companionCpuSeconds(companion);
    printIdleCpu("animation window shown, nothing moving", before, after, idleSeconds);
    printf("  repaints while idle: %zu\n", paintsIn(trace) - paintsBefore);

    NativeGameClient game;
    if (!game.connect(L"\\\\.\\pipe\\Talonix_SoftwarePipe", 5000) || !game.handshake(acceptedHandshakeToken(), 5000)) {
        printf("no pipe\n");
        return 1;
    }
    const size_t paintsAtStart = paintsIn(trace);
    before = companionCpuSeconds(companion);
    // Ten kicks a second, so 10 s gives 100 kicks.
    const int kicks = static_cast<int>(animatingSeconds * 10);
    const LONGLONG start = now();
    for (int i = 0; i < kicks; ++i) {
        // Each send is scheduled from the single start stamp, so a late send does not push back
        // the ones after it.
        waitUntil(start + ticks(i * 0.1));
        game.send(NativeGameClient::kickText(255, 1));
    }
    // Waiting until the full window ends makes the CPU reading cover animatingSeconds, not just up
    // to the last kick at 9.9 s of 10.
    waitUntil(start + ticks(animatingSeconds));
    after = companionCpuSeconds(companion);
    const size_t paints = paintsIn(trace) - paintsAtStart;
    printIdleCpu("animating a kick every 100 ms", before, after, animatingSeconds);
    // For example, 600 paints over 100 kicks prints 6.0 per kick.
    printf("  repaints: %zu in %.0f s (%.1f per kick; at most 120 a second while moving)\n", paints, animatingSeconds,
           static_cast<double>(paints) / kicks);
    companion.close();
    SetEnvironmentVariableW(L"TALONIX_ANIMATION_TRACE", nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return benchmarkMain(
        argc, argv, printHelp,
        [&] {
            // Options come as name-value pairs. An unknown name, or a name with no value after it,
            // rejects the arguments, and atof of a non-number gives 0, which the final check
            // refuses.
            for (int i = 1; i < argc; ++i) {
                std::string arg = argv[i];
                if (i + 1 < argc && arg == "--idle-seconds")
                    idleSeconds = atof(argv[++i]);
                else if (i + 1 < argc && arg == "--animating-seconds")
                    animatingSeconds = atof(argv[++i]);
                else
                    return false;
            }
            return idleSeconds > 0 && animatingSeconds > 0;
        },
        run);
}
