// bench-main-window: how long a user waits for the companion's window, what
// one repaint of each page costs, and whether painting ever holds up the
// devices (a demo's autoshots while the window is resized without pause).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CompanionProcess.h"
#include "WindowDriver.h"

namespace {

void printHelp() {
    printf(
        "Usage: bench-main-window [--starts N] [--repaints N] [--resize-seconds S]\n"
        "\n"
        "1. Starts the companion (from dist/, as a user starts it) N times (default 7) and reports\n"
        "   the time from process creation to its main window shown and its pipe accepting.\n"
        "2. Repaints each page N times (default 50), the whole window with every control, and\n"
        "   reports the time one repaint takes as seen from another process.\n"
        "3. Runs \"Custom AutoShot\" at 40 Hz (25 ms apart) while the window is resized without\n"
        "   pause for S seconds (default 3), and reports the gaps between the shots the device\n"
        "   library received.\n");
}

// Percentiles 0 and 1 pick the two ends of the values, printed as min and max; the count shows how
// many samples the figures rest on.
void summarise(const char* what, const std::vector<double>& values) {
    printf("%s: median %.2f ms, p90 %.2f ms, min %.2f ms, max %.2f ms (%zu samples)\n", what, percentile(values, 0.5),
           percentile(values, 0.9), percentile(values, 0.0), percentile(values, 1.0), values.size());
}

void measureStarts(int starts) {
    std::vector<double> times;
    const char* how = "";
    // Each pass creates and closes its own companion, so every start is a new process; a failed
    // start is reported and left out, so the summary may hold fewer than `starts` samples.
    for (int i = 0; i < starts; ++i) {
        CompanionProcess companion;
        // Read on every pass, but only the last pass's description is printed, once, above the
        // summary.
        how = companion.startDescription();
        const LONGLONG begin = now();
        if (!companion.start()) {
            printf("start %d: the companion did not start\n", i + 1);
            continue;
        }
        times.push_back(ms(now() - begin));
        companion.close();
    }
    printf("%s\n", how);
    summarise("start to window shown and pipe accepting", times);
}

// Collects only visible children, so controls of pages not shown are never waited on; returning
// TRUE keeps the enumeration going over every child.
BOOL CALLBACK collectVisible(HWND child, LPARAM list) {
    if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

// Waits until neither the window nor any of `children` has anything left to
// paint.
void waitUntilPainted(HWND window, const std::vector<HWND>& children) {
    // ms(1) is the length of one counter tick in milliseconds, so this is five seconds in ticks:
    // with a 10 MHz counter, 5000 / 0.0001 = 50,000,000 ticks.
    const LONGLONG giveUp = now() + static_cast<LONGLONG>(5000.0 / ms(1));
    for (;;) {
        // GetUpdateRect with no rectangle only reports whether the update region is non-empty; the
        // children are checked only while nothing pending has been found.
        bool pending = GetUpdateRect(window, nullptr, FALSE) != FALSE;
        for (size_t i = 0; !pending && i < children.size(); ++i)
            pending = GetUpdateRect(children[i], nullptr, FALSE) != FALSE;
        // After five seconds it gives up, so a repaint that never finishes is recorded as about
        // five seconds instead of stalling the run.
        if (!pending || now() > giveUp) return;
        pauseMicroseconds(100);
    }
}

// As a window uncovered on the desktop: everything invalidated, then painted
// by the companion's own message loop.
void measureRepaints(const CompanionProcess& companion, const WindowDriver& ui, int repaints) {
    const struct {
        int tab;
        const char* name;
    } pages[] = {{136, "page 1"}, {137, "page 2"}, {138, "page 3"}, {144, "page 4"}, {1453, "page 5"}};
    ui.commandAndWait(1452);  // advanced: every page and control
    for (const auto& page : pages) {
        ui.commandAndWait(page.tab);
        Sleep(300);
        std::vector<HWND> children;
        EnumChildWindows(companion.window(), collectVisible, reinterpret_cast<LPARAM>(&children));
        std::vector<double> times;
        for (int i = 0; i < repaints; ++i) {
            const LONGLONG begin = now();
            // Marks the window and every child invalid, with their backgrounds to erase; the
            // companion's own message loop does the painting, and waitUntilPainted sees when it is
            // done.
            RedrawWindow(companion.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            waitUntilPainted(companion.window(), children);
            times.push_back(ms(now() - begin));
            Sleep(20);
        }
        char what[96];
        snprintf(what, sizeof what, "repaint of %s (advanced, %zu controls shown)", page.name, children.size());
        summarise(what, times);
    }
}

void measureShotsWhileResizing(const CompanionProcess& companion, const WindowDriver& ui, double seconds) {
    ui.commandAndWait(137);
    Sleep(300);
    ui.slide(118, 40);
    // The calls logged before the shots start are counted here, so only this run's shots enter the
    // gaps below.
    const size_t before = companion.callStamps("ShotChannel").size();
    ui.commandAndWait(131);
    const LONGLONG end = now() + static_cast<LONGLONG>(seconds * 1000.0 / ms(1));
    int resizes = 0;
    while (now() < end) {
        // A triangle wave over 40 resizes: width climbs by 20 from 1000 at step 0 to 1400 at step
        // 20, then falls back; step 25 gives 1000 + 20 * 15 = 1300 by 866.
        const int step = resizes % 40;
        const int width = 1000 + 20 * (step < 20 ? step : 40 - step);
        SetWindowPos(companion.window(), nullptr, 0, 0, width, width * 2 / 3, SWP_NOZORDER | SWP_NOMOVE);
        DWORD_PTR result = 0;
        // Waits until the companion's window thread has taken the message, or five seconds, so the
        // resizes keep pace with the window instead of piling up in its queue.
        SendMessageTimeoutW(companion.window(), WM_NULL, 0, 0, SMTO_BLOCK, 5000, &result);
        ++resizes;
    }
    ui.commandAndWait(131);
    Sleep(100);
    std::vector<LONGLONG> stamps = companion.callStamps("ShotChannel");
    std::vector<double> gaps;
    // Starts one past the earlier count, so each gap lies between two shots of this run; shots
    // logged during the 100 ms after the second command are included.
    for (size_t i = before + 1; i < stamps.size(); ++i) gaps.push_back(ms(stamps[i] - stamps[i - 1]));
    printf("autoshots at 40 Hz while the window was resized %d times in %.0f s (%.0f resizes/s):\n", resizes, seconds,
           resizes / seconds);
    summarise("  gap between shots", gaps);
    printf("  p99 %.2f ms; target: 25 ms apart, never held up by painting\n", percentile(gaps, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
    int starts = 7, repaints = 50;
    double resizeSeconds = 3;
    auto parse = [&] {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (i + 1 < argc && arg == "--starts")
                starts = atoi(argv[++i]);
            else if (i + 1 < argc && arg == "--repaints")
                repaints = atoi(argv[++i]);
            else if (i + 1 < argc && arg == "--resize-seconds")
                resizeSeconds = atof(argv[++i]);
            else
                return false;
        }
        // atoi or atof of a non-number gives 0, which this rejects along with negative values.
        return starts > 0 && repaints > 0 && resizeSeconds > 0;
    };
    return benchmarkMain(argc, argv, printHelp, parse, [&] {
        printf("bench-main-window (%s)\n", platformName());
        measureStarts(starts);
        CompanionProcess companion;
        if (!companion.start()) {
            printf("the companion did not start\n");
            return 1;
        }
        WindowDriver ui(companion);
        measureRepaints(companion, ui, repaints);
        measureShotsWhileResizing(companion, ui, resizeSeconds);
        companion.close();
        return 0;
    });
}
