// talonix-shm-inspector: shows what the companion and the hook library
// exchange through their shared-memory sections, and watches the knuckles
// fix record change. It never creates a section and holds a section's mutex
// only for one copy, so that it changes nothing the other two see.
#include <windows.h>
#include <timeapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "common/CrashHandler.h"
#include "shared/SharedMemory.h"
#include "shared/Win32Kit.h"

namespace {

// The numbers about the queue are printed from kQueueCapacity, so the help follows the queue's
// real size.
void printHelp() {
    printf(
        "Usage: talonix-shm-inspector [OPTIONS] [show | watch [--seconds N]]\n"
        "\n"
        "Shows the shared-memory sections through which the companion and the hook library\n"
        "talk. Sections are only opened, never created: a missing one is reported.\n"
        "\n"
        "Commands:\n"
        "  show (default)     print both knuckles fix records and the message queue's state\n"
        "  watch              poll the knuckles fix record every millisecond and print a line\n"
        "                     for every change of enabled, accelLimit or freeze, until N\n"
        "                     seconds passed (--seconds N, decimals allowed) or Ctrl-C\n"
        "\n"
        "Options:\n"
        "  --data NAME        knuckles fix record section (default VEXA_SI_DATA)\n"
        "  --applied NAME     applied record section (default VEXA_SI_DATA_W)\n"
        "  --queue NAME       message queue section (default VEXA_SI_MESS)\n"
        "  --help             this text\n"
        "\n"
        "Output of show, one \"key: value\" per line, a present section's values indented:\n"
        "  VEXA_SI_DATA: present\n"
        "    enabled: 1\n"
        "    reserved1: 0\n"
        "    accelLimit: 16384 (4.000 G)       raw counts, 4096 counts = 1 G\n"
        "    freeze: 0\n"
        "    reserved5: 0\n"
        "    reserved6: 0\n"
        "    reserved10: 0\n"
        "    axisMax: 1 2 3\n"
        "    axisMin: -1 -2 -3\n"
        "  VEXA_SI_DATA_W: not present (no companion or VR server running)\n"
        "  VEXA_SI_MESS: present\n"
        "    writeIndex: 1                     \"(out of range, taken as 0)\" when >= %u\n"
        "    lastSlot: 0                       the slot before writeIndex, modulo %u\n"
        "    sender: 2 (companion)             1 hook library, 2 companion, 0 none\n"
        "    target: 0\n"
        "    length: 12\n"
        "    payload: 0c 00 00 00 00 00 00 00 00 00 00 00   at most the first 32 bytes\n"
        "A section that exists but cannot be read shows \"NAME: cannot be opened (error N)\".\n"
        "\n"
        "Output of watch (times from QueryPerformanceCounter, relative to the start, in ms\n"
        "with 3 decimals; qpc= is the raw counter, comparable with other programs' logs):\n"
        "  watch: VEXA_SI_DATA every 1 ms, qpc frequency 10000000, start qpc 123456789\n"
        "  0.000 ms qpc=123456789 initial enabled=1 accelLimit=16384 freeze=0\n"
        "  12.345 ms qpc=123580239 freeze 0 -> 1\n"
        "  1520.004 ms qpc=138656829 gone                 the companion and hook let it go\n"
        "  watch: ended after 5.000 s\n"
        "A missing section is reported once and looked for every 100 ms; whenever it appears,\n"
        "an \"initial\" line shows its state. The section is opened for each poll only, so that\n"
        "watching never keeps it alive.\n"
        "\n"
        "Exit status: 0 when every section was there (show) or the watch ran, 1 when a section\n"
        "was missing or unreadable (show) or never appeared (watch), 2 for a usage error.\n",
        kQueueCapacity, kQueueCapacity);
}

// The library's failure text ("Could not map view of file (N).") is not for
// the user here: keep its error code for our own report.
std::atomic<int> lastOpenError{0};
// Installed as the shared-memory printer. It takes the Windows error code out of the library's
// message; a message in any other form leaves the previous code in place.
void keepOpenError(const char* text) {
    int code = 0;
    if (sscanf(text, "Could not map view of file (%d)", &code) == 1) lastOpenError = code;
}

// ERROR_FILE_NOT_FOUND means no section with that name exists. Any other code, including the 0
// left when nothing was recorded, is reported as an open error.
void reportMissing(const std::wstring& name) {
    if (lastOpenError == ERROR_FILE_NOT_FOUND)
        printf("%s: not present (no companion or VR server running)\n", kit::utf8FromWide(name).c_str());
    else
        printf("%s: cannot be opened (error %d)\n", kit::utf8FromWide(name).c_str(), lastOpenError.load());
}

// Ids other than 0 and the two participant constants print as unknown.
const char* participantName(uint8_t id) {
    switch (id) {
        case 0:
            return "none";
        case kHookParticipant:
            return "hook library";
        case kCompanionParticipant:
            return "companion";
        default:
            return "unknown";
    }
}

// Copies the record into a local struct once, so every line below is printed from that single
// copy.
bool showRecord(const std::wstring& name) {
    SharedRecordSection section;
    if (!section.open(name.c_str(), 0)) {
        reportMissing(name);
        return false;
    }
    KnucklesFixSettings r{};
    section.read(&r, sizeof r);
    printf("%s: present\n", kit::utf8FromWide(name).c_str());
    printf("  enabled: %u\n", r.enabled);
    printf("  reserved1: %u\n", r.reserved1);
    // There are 4096 raw counts per G: 16384 prints as 4.000 G and 6144 as 1.500 G.
    printf("  accelLimit: %d (%.3f G)\n", r.accelLimit, r.accelLimit / 4096.0);
    printf("  freeze: %u\n", r.freeze);
    printf("  reserved5: %u\n", r.reserved5);
    // Cast to long so that it matches %ld whatever type the field is declared with.
    printf("  reserved6: %ld\n", static_cast<long>(r.reserved6));
    printf("  reserved10: %d\n", r.reserved10);
    printf("  axisMax: %d %d %d\n", r.axisMax[0], r.axisMax[1], r.axisMax[2]);
    printf("  axisMin: %d %d %d\n", r.axisMin[0], r.axisMin[1], r.axisMin[2]);
    return true;
}

bool showQueue(const std::wstring& name) {
    SharedMessageQueue queue;
    if (!queue.open(name.c_str(), 0, 0)) {
        reportMissing(name);
        return false;
    }
    QueueSlotPeek peek;
    // Fails when the section holds fewer than kQueueCapacity slots; there is then nothing in peek
    // to print.
    if (!queue.peekLastWritten(kQueueCapacity, peek)) {
        printf("%s: cannot be read (smaller than %u slots)\n", kit::utf8FromWide(name).c_str(), kQueueCapacity);
        return false;
    }
    printf("%s: present\n", kit::utf8FromWide(name).c_str());
    // An index of kQueueCapacity or more is shown as it is, with a note that it is taken as 0.
    printf("  writeIndex: %lu%s\n", static_cast<unsigned long>(peek.writeIndex),
           peek.writeIndex >= kQueueCapacity ? " (out of range, taken as 0)" : "");
    printf("  lastSlot: %lu\n", static_cast<unsigned long>(peek.slot));
    printf("  sender: %u (%s)\n", peek.senderId, participantName(peek.senderId));
    printf("  target: %u\n", peek.targetId);
    printf("  length: %u\n", peek.length);
    printf("  payload:");
    // At most sizeof peek.payload bytes are printed, and a longer message ends with " ..."; a
    // length of 12 prints 12 bytes and no ellipsis.
    const size_t shown = peek.length < sizeof peek.payload ? peek.length : sizeof peek.payload;
    for (size_t i = 0; i < shown; ++i) printf(" %02x", peek.payload[i]);
    printf("%s\n", shown < peek.length ? " ..." : "");
    return true;
}

std::atomic<bool> stopRequested{false};
// Ctrl-C and the other console events only set the flag, which the watch loop checks before each
// poll. Returning TRUE marks the event as handled.
BOOL WINAPI onConsoleControl(DWORD) {
    stopRequested = true;
    return TRUE;
}

// Holds the counter frequency and the count at construction; ms turns an absolute count into
// milliseconds since then.
struct Clock {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    Clock() {
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }
    static long long now() {
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        return t.QuadPart;
    }
    // With frequency 10000000 and a count 123450 past start, this gives 123450 * 1000 / 10000000 =
    // 12.345 ms.
    double ms(long long qpc) const { return (qpc - start.QuadPart) * 1000.0 / frequency.QuadPart; }
};

// Opens the section for one copy only: holding it open between polls would
// keep it alive after the companion and the hook library let it go, and a
// companion started again would find the old record instead of a new one.
bool readOnce(const std::wstring& name, KnucklesFixSettings& record) {
    SharedRecordSection section;
    if (!section.open(name.c_str(), 0)) return false;
    section.read(&record, sizeof record);
    return true;
}

int watch(const std::wstring& name, double seconds) {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    // Asks for a 1 ms timer resolution so that Sleep(1) polls close to once per millisecond;
    // timeEndPeriod(1) undoes it before returning.
    timeBeginPeriod(1);
    Clock clock;
    // 0 means no end. For 5 seconds at 10000000 counts per second, the end is start + 50000000.
    const long long endQpc =
        seconds > 0 ? clock.start.QuadPart + static_cast<long long>(seconds * clock.frequency.QuadPart) : 0;

    printf("watch: %s every 1 ms, qpc frequency %lld, start qpc %lld\n", kit::utf8FromWide(name).c_str(),
           static_cast<long long>(clock.frequency.QuadPart), static_cast<long long>(clock.start.QuadPart));
    fflush(stdout);

    bool everPresent = false, present = false, first = true;
    KnucklesFixSettings last{};
    while (!stopRequested && !(endQpc && Clock::now() >= endQpc)) {
        // Starting from last means that when the section is missing, readOnce leaves now with the
        // previous values and not with zeros.
        KnucklesFixSettings now = last;
        const bool found = readOnce(name, now);
        const long long t = Clock::now();
        // Four cases: the section appeared (an initial line), it is still there (one line per
        // changed field), it just vanished (gone), or it has been missing since the start
        // (reported on the first poll only).
        if (found && !present) {
            printf("%.3f ms qpc=%lld initial enabled=%u accelLimit=%d freeze=%u\n", clock.ms(t), t, now.enabled,
                   now.accelLimit, now.freeze);
        } else if (found) {
            if (now.enabled != last.enabled)
                printf("%.3f ms qpc=%lld enabled %u -> %u\n", clock.ms(t), t, last.enabled, now.enabled);
            if (now.accelLimit != last.accelLimit)
                printf("%.3f ms qpc=%lld accelLimit %d -> %d\n", clock.ms(t), t, last.accelLimit, now.accelLimit);
            if (now.freeze != last.freeze)
                printf("%.3f ms qpc=%lld freeze %u -> %u\n", clock.ms(t), t, last.freeze, now.freeze);
        } else if (present) {
            printf("%.3f ms qpc=%lld gone\n", clock.ms(t), t);
        } else if (first) {
            reportMissing(name);
            printf("watch: waiting for it\n");
        }
        fflush(stdout);
        first = false;
        present = found;
        everPresent = everPresent || found;
        last = now;
        // Polls every 1 ms while the section is present and every 100 ms while it is missing.
        Sleep(present ? 1 : 100);
    }
    printf("watch: ended after %.3f s\n", clock.ms(Clock::now()) / 1000.0);
    fflush(stdout);
    timeEndPeriod(1);
    // 0 when the section was seen at least once, even if it went away later.
    return everPresent ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    installToolCrashHandler(L"talonix-shm-inspector");  // without it the tool runs on, reports or not
    std::wstring data = kKnucklesFixSection;
    std::wstring applied = kKnucklesFixAppliedSection;
    std::wstring queue = kMessageQueueSection;
    std::wstring command;
    double seconds = 0;

    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        // Takes the next argument as the option's value and refuses a missing or empty one.
        auto value = [&](std::wstring& into) {
            if (i + 1 >= argc || !argv[i + 1][0]) return false;
            into = argv[++i];
            return true;
        };
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            printHelp();
            return 0;
        } else if (arg == L"--data" || arg == L"--applied" || arg == L"--queue") {
            std::wstring& target = arg == L"--data" ? data : arg == L"--applied" ? applied : queue;
            if (!value(target)) {
                fprintf(stderr, "%s needs a section name\n", kit::utf8FromWide(arg).c_str());
                return 2;
            }
        } else if (arg == L"--seconds") {
            std::wstring text;
            wchar_t* end = nullptr;
            if (value(text)) seconds = wcstod(text.c_str(), &end);
            // end stays null when no value followed, which fails the check. !(seconds > 0) also
            // rejects NaN, and values above 1e7 are refused.
            if (!end || *end != L'\0' || !(seconds > 0) || seconds > 1e7) {
                fprintf(stderr, "--seconds needs a positive number\n");
                return 2;
            }
        } else if ((arg == L"show" || arg == L"watch") && command.empty()) {
            command = arg;
        } else {
            fprintf(stderr, "unknown argument \"%s\"; try --help\n", kit::utf8FromWide(arg).c_str());
            return 2;
        }
    }
    if (seconds > 0 && command != L"watch") {
        fprintf(stderr, "--seconds is for watch\n");
        return 2;
    }

    // From here on the library's failure texts go to keepOpenError, so that reportMissing can word
    // the report itself.
    setSharedMemoryPrinter(keepOpenError);
    // With no command, or with show, the run falls through to the show output below.
    if (command == L"watch") return watch(data, seconds);

    bool all = showRecord(data);
    // The call comes before && all, so each section is shown even after an earlier one failed.
    all = showRecord(applied) && all;
    all = showQueue(queue) && all;
    fflush(stdout);
    // 0 only when all three sections were shown.
    return all ? 0 : 1;
}
