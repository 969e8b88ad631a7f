// bench-native-pipe: how long a native game's kick request takes from the
// game's WriteFile to the device library's KickChannel, and how many
// requests a second the companion keeps up with. The real companion runs
// with the simulated device library, whose call log stamps every call with
// QueryPerformanceCounter; the clients stamp their sends with the same clock.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "CompanionProcess.h"
#include "NativeGameClient.h"

namespace {

const wchar_t kCompanionPipe[] = L"\\\\.\\pipe\\Talonix_SoftwarePipe";
const char kConfig[] = "research_interval_ms 0\ndevice 2 90 1 Bench unit\n";
constexpr unsigned char kChannelTwo = 3;  // target byte for channel code 2 alone
constexpr int kIds = 250;                 // powers 1..250 serve as request ids
constexpr double kRate = 1000.0;          // requests a second, all clients together

// Shared by every sending thread; atomic so that concurrent calls each take a distinct count.
std::atomic<unsigned> requestCounter{0};
// Ids cycle through 1..250: count 0 gives 1, 249 gives 250 and 250 gives 1 again, so an id recurs
// every 250 requests and matching has to tell repeats apart.
int nextId() { return static_cast<int>(requestCounter++ % kIds) + 1; }

struct Load {
    int clients;
    double seconds;
    bool paced;  // kRate in total, or as fast as each client can send
};

struct Run {
    // The tick at which every client's pacing begins and from which landed calls are collected.
    LONGLONG start = 0;
    std::vector<Stamp> sent, landed;
    int late = 0;  // paced sends that left over a millisecond after their time
    int failedClients = 0;
};

// What has landed at the server end since `since`, in the order logged.
using Landed = std::function<std::vector<Stamp>(LONGLONG since)>;

struct ClientSends {
    std::vector<Stamp> sent;
    int late = 0;
    bool failed = false;
};

// One client's sends: evenly paced against the counter, each client offset
// so that the clients together send at a steady kRate.
ClientSends sendLoop(NativeGameClient& client, int index, const Load& load, LONGLONG start) {
    ClientSends out;
    const LONGLONG end = start + ticks(load.seconds);
    // Each client's own spacing: with 4 clients at 1000 requests a second, each one sends every 4
    // ms.
    const double interval = static_cast<double>(ticks(1.0)) * load.clients / kRate;
    waitUntil(start);
    for (long long i = 0;; ++i) {
        // Offset by index/clients of an interval: with 4 clients, client 1 sends at 1, 5, 9 ms and
        // client 2 at 2, 6, 10 ms, so together one leaves each millisecond.
        LONGLONG due = start + static_cast<LONGLONG>(interval * (i + static_cast<double>(index) / load.clients));
        // Flat out: each send is due at once, and the loop ends only at the end time or on a
        // failed send.
        if (!load.paced) due = now();
        if (due >= end) break;
        waitUntil(due);
        int id = nextId();
        // Stamped just before the send, so the latency includes the client's WriteFile.
        LONGLONG stamp = now();
        // Only paced runs count late sends; over one millisecond past the due time means the
        // client side stalled.
        if (load.paced && stamp - due > ticks(0.001)) ++out.late;
        if (!client.send(NativeGameClient::kickText(id, kChannelTwo))) {
            // A failed send ends this client's loop; the stamps gathered so far stay in the
            // result.
            out.failed = true;
            break;
        }
        out.sent.push_back({id, stamp});
    }
    return out;
}

// Waits until every sent request has landed, or nothing more lands for a while.
std::vector<Stamp> settle(const Landed& landed, LONGLONG since, size_t expected) {
    std::vector<Stamp> got = landed(since);
    // Polls every 50 ms and stops once the expected count is reached, after 500 ms without a new
    // call, or after 15 s in all, so lost requests cannot hang the run.
    ULONGLONG lastGrowth = GetTickCount64(), deadline = lastGrowth + 15000;
    while (got.size() < expected && GetTickCount64() - lastGrowth < 500 && GetTickCount64() < deadline) {
        Sleep(50);
        std::vector<Stamp> again = landed(since);
        if (again.size() != got.size()) lastGrowth = GetTickCount64();
        got = std::move(again);
    }
    return got;
}

Run drive(const std::wstring& pipe, bool handshake, const Load& load, const Landed& landed) {
    Run run;
    std::vector<std::unique_ptr<NativeGameClient>> clients;
    // A client that fails to connect, or to complete the handshake when one is asked for, is
    // counted and left out; the rest still run.
    for (int i = 0; i < load.clients; ++i) {
        auto client = std::make_unique<NativeGameClient>();
        if (!client->connect(pipe, 5000) || (handshake && !client->handshake(acceptedHandshakeToken(), 5000))) {
            ++run.failedClients;
            continue;
        }
        clients.push_back(std::move(client));
    }
    // Starts 50 ms ahead, so every thread is created before the first send is due.
    run.start = now() + ticks(0.05);
    std::vector<ClientSends> results(clients.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back([&, i] { results[i] = sendLoop(*clients[i], static_cast<int>(i), load, run.start); });
    for (std::thread& thread : threads) thread.join();
    for (const ClientSends& result : results) {
        run.sent.insert(run.sent.end(), result.sent.begin(), result.sent.end());
        run.late += result.late;
        // The bool adds as 0 or 1, one for each client whose send failed.
        run.failedClients += result.failed;
    }
    // Collects from run.start, so calls from earlier runs do not count.
    run.landed = settle(landed, run.start, run.sent.size());
    return run;  // the clients disconnect only now, once their requests are in
}

struct Latency {
    size_t matched = 0;
    double median = 0, p99 = 0, max = 0;
};

Latency match(const Run& run) {
    std::vector<double> latencies = matchLatencies(run.sent, run.landed, kIds);
    Latency out;
    out.matched = latencies.size();
    // With nothing matched every figure stays zero, which printRow shows as a run with all
    // requests lost.
    if (latencies.empty()) return out;
    out.median = percentile(latencies, 0.5);
    out.p99 = percentile(latencies, 0.99);
    out.max = latencies.back();
    return out;
}

// Requests a second that landed: from the first send to the last call.
double sustainedRate(const Run& run) {
    if (run.sent.empty() || run.landed.empty()) return 0;
    // Seeded from the front elements; the loops then find the earliest send and the latest landed
    // call.
    LONGLONG first = run.sent.front().qpc, last = run.landed.front().qpc;
    for (const Stamp& s : run.sent) first = std::min(first, s.qpc);
    for (const Stamp& c : run.landed) last = std::max(last, c.qpc);
    // Landed calls over the span in seconds: 2000 calls in 2000 ms give 1000 requests a second; an
    // empty or non-positive span gives 0.
    return last > first ? 1000.0 * static_cast<double>(run.landed.size()) / ms(last - first) : 0;
}

// The companion's KickChannel calls: one a request, on channel code 2 or,
// while "All" is targeted (as after start-up), 0.
Landed companionCalls(const CompanionProcess& companion) {
    // Captures the companion by reference, so the returned function must not outlive it.
    return [&companion](LONGLONG since) { return kickCalls(companion, since); };
}

// The floor: a server with the companion's pipe settings that only reads
// and stamps, in this process, for one client.
class BarePipeServer {
public:
    explicit BarePipeServer(std::wstring pipeName) : name(std::move(pipeName)) {
        // One instance with 512-byte buffers and message reads, so each ReadFile returns one
        // client message; the server thread starts only if the pipe was created.
        pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                512, 512, 1000, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) thread = std::thread([this] { serve(); });
    }
    ~BarePipeServer() {
        // A connection that never came would hold the thread in ConnectNamedPipe.
        HANDLE release = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (release != INVALID_HANDLE_VALUE) CloseHandle(release);
        // The join comes after the release connection, so a thread still waiting in
        // ConnectNamedPipe can return; the pipe handle is closed only once the thread is done with
        // it.
        if (thread.joinable()) thread.join();
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    }
    bool ready() const { return pipe != INVALID_HANDLE_VALUE; }

    Landed reads() {
        // Copies the stamps under the lock, since the server thread appends concurrently; the
        // function holds this pointer and must not outlive the server.
        return [this](LONGLONG since) {
            std::lock_guard<std::mutex> guard(lock);
            std::vector<Stamp> out;
            for (const Stamp& s : received)
                if (s.qpc >= since) out.push_back(s);
            return out;
        };
    }

private:
    void serve() {
        // ERROR_PIPE_CONNECTED means the client came between creating the pipe and this call,
        // which still counts as connected.
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        char message[513];
        DWORD bytes = 0;
        // Reads at most 512 bytes into 513, leaving room for the terminator at message[bytes]; the
        // loop ends when a read fails, as when the client disconnects.
        while (ReadFile(pipe, message, 512, &bytes, nullptr)) {
            // Stamped on arrival, before the lock is taken, so waiting for the lock does not add
            // to the measured latency.
            LONGLONG stamp = now();
            message[bytes] = '\0';
            std::lock_guard<std::mutex> guard(lock);
            // The id is parsed from the seventh character on; a message of six bytes or fewer
            // records id 0.
            received.push_back({bytes > 6 ? atoi(message + 6) : 0, stamp});
        }
        DisconnectNamedPipe(pipe);
    }

    std::wstring name;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::thread thread;
    std::mutex lock;
    std::vector<Stamp> received;
};

// Console windows on the desktop (Wine's console host and Windows' own).
BOOL CALLBACK collectConsoleWindow(HWND window, LPARAM found) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    // Only these two class names count; the benchmark compares the list before and after start-up
    // to find the companion's console.
    if (wcscmp(name, L"WineConsoleClass") == 0 || wcscmp(name, L"ConsoleWindowClass") == 0)
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}
std::vector<HWND> consoleWindows() {
    std::vector<HWND> found;
    EnumWindows(collectConsoleWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// A client that makes the companion log as fast as it can: messages
// without the marker, one log line each and no output.
struct Flood {
    int lines = 0;
    double seconds = 0;
};
Flood floodLog(int lines) {
    Flood out;
    NativeGameClient client;
    // No handshake is made; without a connection the result stays at zero lines in zero seconds.
    if (!client.connect(kCompanionPipe, 5000)) return out;
    LONGLONG start = now();
    // lines counts the sends that succeeded; the first failed send stops the flood.
    for (; out.lines < lines; ++out.lines)
        if (!client.send("flood")) break;
    out.seconds = ms(now() - start) / 1000.0;
    return out;
}

// One client at the steady rate while another floods the log.
Run driveWithFlood(int lines, Flood& flood, double seconds, const Landed& landed) {
    // The flood runs on its own thread during the paced one-client run; the caller reads `flood`
    // only after the join.
    std::thread flooder([&] { flood = floodLog(lines); });
    Run run = drive(kCompanionPipe, true, {1, seconds, true}, landed);
    flooder.join();
    return run;
}

// Other programs on the pipe: connections that never write are held, and
// another client floods malformed messages, while a game connects and
// kicks. The companion's threads and address space are sampled all along.
struct Siege {
    int held = 0, refused = 0;
    Flood flood;
    double servedMs = -1;  // connect + handshake reply of the game that came afterwards
    Run run;
    size_t threadsBefore = 0, threadsPeak = 0, threadsAfter = 0;
    size_t spaceBefore = 0, spacePeak = 0, spaceAfter = 0;
};

Siege besiege(const CompanionProcess& companion, int silentConnections, int floodLines, double seconds,
              const Landed& landed) {
    Siege out;
    const DWORD companionId = GetProcessId(companion.process());
    // The before values also seed the peaks, so a peak is never below the starting figure.
    out.threadsBefore = out.threadsPeak = threadCount(companionId);
    out.spaceBefore = out.spacePeak = addressSpaceInUse(companion.process());
    std::atomic<bool> sampling{true};
    // Samples every 50 ms until sampling is cleared, which happens only after the 1.5 s pause
    // below, so the peaks cover the siege and the release of the connections.
    std::thread sampler([&] {
        while (sampling) {
            out.threadsPeak = std::max(out.threadsPeak, threadCount(companionId));
            out.spacePeak = std::max(out.spacePeak, addressSpaceInUse(companion.process()));
            Sleep(50);
        }
    });
    {
        // The silent clients live only in this block; leaving it destroys them all before the 1.5
        // s wait.
        std::vector<std::unique_ptr<NativeGameClient>> silent;
        for (int i = 0; i < silentConnections; ++i) {
            auto client = std::make_unique<NativeGameClient>();
            // A connect that fails is counted as refused instead of held.
            if (client->connect(kCompanionPipe, 5000))
                silent.push_back(std::move(client));
            else
                ++out.refused;
        }
        out.held = static_cast<int>(silent.size());
        std::thread flooder([&] { out.flood = floodLog(floodLines); });
        Sleep(20);  // the flood under way
        // servedMs times connect plus handshake for one game while the silent connections are held
        // and the flood runs; it stays -1 if either step fails.
        const LONGLONG start = now();
        NativeGameClient game;
        if (game.connect(kCompanionPipe, 5000) && game.handshake(acceptedHandshakeToken(), 5000))
            out.servedMs = ms(now() - start);
        // This game is dropped before the paced run, which connects a client of its own.
        game.disconnect();
        out.run = drive(kCompanionPipe, true, {1, seconds, true}, landed);
        flooder.join();
    }
    Sleep(1500);  // the companion notices the connections gone
    sampling = false;
    sampler.join();
    out.threadsAfter = threadCount(companionId);
    out.spaceAfter = addressSpaceInUse(companion.process());
    return out;
}

struct Options {
    double seconds = 3;
    double burstSeconds = 2;
    // Counts are kept as doubles so parse can treat every valued option alike; they are truncated
    // to int where used.
    double floodLines = 10000;
    double silentConnections = 1000;
    bool compareAttached = true;
};

void printHelp() {
    printf(
        "Usage: bench-native-pipe [--seconds S] [--burst-seconds S] [--flood-lines N] [--silent N]\n"
        "                         [--no-attached]\n"
        "\n"
        "Starts the companion from dist/ as a user does (no console inherited: it makes its own)\n"
        "with the simulated device library (one device on channel 2) and measures native pipe\n"
        "kick requests:\n"
        "  - latency from the client's WriteFile to KickChannel, for 1, 4 and 16 clients\n"
        "    sending %.0f requests a second in total, S seconds each (default 3);\n"
        "  - the same for 1 client while the companion's console window is shown and another\n"
        "    client makes it log N lines as fast as it can (default 10000): a slow console;\n"
        "  - the same for one client against a bare in-process pipe server, as the floor;\n"
        "  - the same for 1 client connecting after N connections that never write (default 1000)\n"
        "    are held, while another client floods the flood's malformed messages: how soon it is\n"
        "    served, its kicks, and the companion's threads and address space before, at most, after;\n"
        "  - the highest rate sustained by 1 and 4 clients sending flat out, S seconds each\n"
        "    (default 2), and by one client against the bare pipe server;\n"
        "  - unless --no-attached, 1 client again, with and without the flood, with the\n"
        "    companion started attached to this program's console (how a console program's\n"
        "    plain CreateProcess starts it under Wine): its lines reach no console, to compare.\n"
        "Each companion first gets one unreported second of requests from 4 clients (warm-up).\n"
        "No other companion may be running: they share the pipe name.\n"
        "Exit status: 0 when the runs completed and the companion closed cleanly.\n",
        kRate);
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--no-attached") {
            options.compareAttached = false;
            continue;
        }
        // Picks the field the option sets; an unknown option, or one with no value after it, ends
        // parsing with false.
        double* value = arg == "--seconds"         ? &options.seconds
                        : arg == "--burst-seconds" ? &options.burstSeconds
                        : arg == "--flood-lines"   ? &options.floodLines
                        : arg == "--silent"        ? &options.silentConnections
                                                   : nullptr;
        if (!value || i + 1 >= argc) return false;
        *value = atof(argv[++i]);
        const bool count = value == &options.floodLines || value == &options.silentConnections;
        // Every value must be above zero; counts may go up to 1e6 and durations up to 600 s, so
        // --seconds 700 or --silent 0 is rejected.
        if (*value <= 0 || *value > (count ? 1e6 : 600)) return false;
    }
    return true;
}

void printRow(const char* label, const Run& run, const Latency& latency) {
    // Lost is sent minus matched, floored at zero by the min.
    printf("%-9s %6zu %8zu %5zu %10.3f %7.3f %7.3f %5d%s\n", label, run.sent.size(), latency.matched,
           run.sent.size() - std::min(run.sent.size(), latency.matched), latency.median, latency.p99, latency.max,
           run.late, run.failedClients ? "  (some clients failed)" : "");
}

void printSiege(const Siege& siege) {
    const double mib = 1024.0 * 1024.0;
    printRow("silent", siege.run, match(siege.run));
    printf(
        "(silent: %d connections that never write held (%d refused), another client sending %d malformed\n"
        " messages in %.2f s; the game that connected afterwards was served (connect + handshake reply) in\n"
        " %.1f ms. Companion threads: %zu before, %zu at most, %zu after; address space in use: %.1f MiB\n"
        " before, %.1f MiB at most, %.1f MiB after)\n",
        siege.held, siege.refused, siege.flood.lines, siege.flood.seconds, siege.servedMs, siege.threadsBefore,
        siege.threadsPeak, siege.threadsAfter, static_cast<double>(siege.spaceBefore) / mib,
        static_cast<double>(siege.spacePeak) / mib, static_cast<double>(siege.spaceAfter) / mib);
    fflush(stdout);
}

void printRate(const char* label, const Run& run) {
    printf("  %-20s %6.0f req/s  (%zu sent, %zu landed)\n", label, sustainedRate(run), run.sent.size(),
           run.landed.size());
    fflush(stdout);
}

int benchmark(const Options& options) {
    // Refuses to run beside another companion, since both would serve the same pipe name.
    if (companionPipeServed()) {
        fprintf(stderr, "bench-native-pipe: the pipe is already served; close the other companion first\n");
        return 1;
    }
    CompanionProcess companion(kConfig);
    const std::vector<HWND> consolesBefore = consoleWindows();
    if (!companion.start()) {
        fprintf(stderr, "bench-native-pipe: the companion did not start\n");
        return 1;
    }
    HWND console = nullptr;
    // A console window that was not there before start-up is taken as the companion's; with
    // several new ones, the last one found wins.
    for (HWND window : consoleWindows())
        if (std::find(consolesBefore.begin(), consolesBefore.end(), window) == consolesBefore.end()) console = window;
    Landed calls = companionCalls(companion);
    printf("native pipe latency, WriteFile -> KickChannel (%s, %.0f req/s total, %g s)\n", platformName(), kRate,
           options.seconds);
    printf("%s (console window %s)\n", companion.startDescription(), console ? "found, hidden" : "not found");
    // A second of requests first, unreported: the first connections and
    // requests after start-up pay for loading and first-time set-up.
    drive(kCompanionPipe, true, {4, 1.0, true}, calls);
    printf("clients     sent  matched  lost  median ms  p99 ms  max ms  late\n");
    double companionMedian = 0;
    for (int clients : {1, 4, 16}) {
        Run run = drive(kCompanionPipe, true, {clients, options.seconds, true}, calls);
        Latency latency = match(run);
        // The one-client median is kept for the ratio against the bare pipe below.
        if (clients == 1) companionMedian = latency.median;
        printRow(std::to_string(clients).c_str(), run, latency);
    }
    fflush(stdout);

    // The same flood into the hidden console, then a slow console: shown
    // on the desktop, with the flood's lines to draw.
    const int floodLines = static_cast<int>(options.floodLines);
    Flood hiddenFlood;
    Run hiddenRun = driveWithFlood(floodLines, hiddenFlood, options.seconds, calls);
    printRow("1 + flood", hiddenRun, match(hiddenRun));
    // Shown without activation, so the window draws the flood's lines without taking focus.
    if (console) ShowWindow(console, SW_SHOWNOACTIVATE);
    Flood flood;
    Run slowRun = driveWithFlood(floodLines, flood, options.seconds, calls);
    printRow("1 + fl+sh", slowRun, match(slowRun));
    if (console) ShowWindow(console, SW_HIDE);
    // Both floods' messages; the log is awaited for up to 30 s, until it holds one validity line
    // per message or a drop notice.
    const size_t floodSent = static_cast<size_t>(hiddenFlood.lines + flood.lines);
    companion.waitFor(
        [&] {
            std::string log = companion.log();
            return countOf(log, "Received message validity = 0\n") >= floodSent ||
                   log.find("lines dropped") != std::string::npos;
        },
        30000);
    const std::string log = companion.log();
    printf(
        "(1 + flood: a second client sent %d unmarked messages in %.2f s, one log line each; fl+sh: the same\n"
        " with the console window %s, %d messages in %.2f s; %zu of the %zu lines in the log file, drop\n"
        " notices: %zu)\n",
        hiddenFlood.lines, hiddenFlood.seconds, console ? "shown" : "not found", flood.lines, flood.seconds,
        countOf(log, "Received message validity = 0\n"), floodSent, countOf(log, "lines dropped"));
    fflush(stdout);

    // The siege reuses the flood's line count and the paced run length.
    printSiege(besiege(companion, static_cast<int>(options.silentConnections), floodLines, options.seconds, calls));

    // Named after this process id, so two benchmark runs never share the bare pipe.
    std::wstring barePipe = L"\\\\.\\pipe\\Talonix_BenchBare_" + std::to_wstring(GetCurrentProcessId());
    BarePipeServer bare(barePipe);
    // If the pipe could not be created, the empty run matches nothing and the ratio below prints
    // 0.
    Run baseRun = bare.ready() ? drive(barePipe, false, {1, options.seconds, true}, bare.reads()) : Run{};
    Latency base = match(baseRun);
    printf("(late: sends that left over 1 ms after their time, the client side stalled)\n");
    printf(
        "bare pipe baseline (1 client): sent %zu, matched %zu, median %.3f ms, p99 %.3f ms, max %.3f ms, "
        "late %d; companion/baseline median ratio %.1f\n",
        baseRun.sent.size(), base.matched, base.median, base.p99, base.max, baseRun.late,
        base.median > 0 ? companionMedian / base.median : 0.0);
    fflush(stdout);

    printf("max sustained rate, %g s flat out (calls landed / (last call - first send)):\n", options.burstSeconds);
    for (int clients : {1, 4}) {
        Run run = drive(kCompanionPipe, true, {clients, options.burstSeconds, false}, calls);
        printRate((std::to_string(clients) + (clients == 1 ? " client" : " clients")).c_str(), run);
    }
    // A second server under another name: the first serves a single connection, and its thread
    // ends when that client goes.
    BarePipeServer bareFlatOut(barePipe + L"_flat");
    if (bareFlatOut.ready())
        printRate("bare pipe, 1 client",
                  drive(barePipe + L"_flat", false, {1, options.burstSeconds, false}, bareFlatOut.reads()));
    long code = companion.close();
    printf("companion exit code %ld\n", code);
    // Stops here with 1 if the companion did not exit with 0; with --no-attached, it stops with 0
    // after a clean close.
    if (code != 0 || !options.compareAttached) return code == 0 ? 0 : 1;

    // For comparison: started the way a console program's plain
    // CreateProcess starts it, attached to this program's console.
    CompanionProcess attached(kConfig);
    // Only how the process is started differs; the config, warm-up and runs repeat the ones above.
    attached.setStart(CompanionProcess::Start::AttachedToOurConsole);
    if (!attached.start()) {
        fprintf(stderr, "bench-native-pipe: the companion did not start attached\n");
        return 1;
    }
    Landed attachedCalls = companionCalls(attached);
    drive(kCompanionPipe, true, {4, 1.0, true}, attachedCalls);  // warm-up, as above
    Run attachedRun = drive(kCompanionPipe, true, {1, options.seconds, true}, attachedCalls);
    Flood attachedFlood;
    Run attachedFloodRun =
        driveWithFlood(static_cast<int>(options.floodLines), attachedFlood, options.seconds, attachedCalls);
    printf("for comparison, %s:\n", attached.startDescription());
    printRow("1", attachedRun, match(attachedRun));
    printRow("1 + flood", attachedFloodRun, match(attachedFloodRun));
    code = attached.close();
    printf("companion exit code %ld\n", code);
    return code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    return benchmarkMain(
        argc, argv, printHelp, [&] { return parse(argc, argv, options); }, [&] { return benchmark(options); });
}
