// What the hook library's ReadFile detour adds to a read inside the VR
// server: on an ordinary file (untracked) and on a receiver handle (tracked,
// filtered), each as a ratio against the unhooked call measured in the same
// run, phases interleaved so that drift hits both alike. Also the filter's
// own cost per sample.

#include <intrin.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FakeReceiver.h"
#include "FileHooks.h"
#include "HookLog.h"
#include "HookState.h"
#include "ImuFilter.h"
#include "MinHook.h"

namespace {

double steadyNs() {
    return double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The system clock ticks in 100 ns steps under Wine, too coarse for one
// read: reads are timed with the time-stamp counter, calibrated once.
double nsPerTick = 0;

void calibrate() {
    const double start = steadyNs();
    const unsigned long long ticks = __rdtsc();
    Sleep(200);
    nsPerTick = (steadyNs() - start) / double(__rdtsc() - ticks);
}

double nowNs() { return double(__rdtsc()) * nsPerTick; }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[size_t(p * double(values.size() - 1))];
}

std::vector<uint8_t> report() {
    std::vector<uint8_t> bytes(64, 0);
    bytes[0] = '$';
    bytes[4] = 0x80;
    bytes[33] = 0x80;
    const int16_t values[3] = {2500, -2500, 100};
    std::memcpy(&bytes[6], values, sizeof values);
    std::memcpy(&bytes[35], values, sizeof values);
    return bytes;
}

struct Phase {
    const char* name;
    std::vector<double> ns;
};

// One timed read of 64 bytes from the start of an ordinary file.
double fileRead(HANDLE file) {
    uint8_t buffer[64];
    DWORD count = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    const double start = nowNs();
    ReadFile(file, buffer, sizeof buffer, &count, nullptr);
    return nowNs() - start;
}

// One timed read of a report the receiver already holds.
double receiverRead(FakeReceiver& receiver, HANDLE file, const std::vector<uint8_t>& sent) {
    uint8_t buffer[64];
    DWORD count = 0;
    receiver.send(0, sent.data(), sent.size());
    const double start = nowNs();
    ReadFile(file, buffer, sizeof buffer, &count, nullptr);
    return nowNs() - start;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 40, perRound = 500;
    const char* logFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::printf(
                "usage: bench-hook-readfile [--rounds N] [--reads N] [--log FILE]\n"
                "Times ReadFile with and without the hook library's detour on an ordinary file and on a\n"
                "receiver handle (phases interleaved, N rounds of N reads), and the filter per sample.\n"
                "--log FILE: with the library's logging on (as with a c:\\log folder), into FILE.\n");
            return 0;
        }
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--reads") && i + 1 < argc) perRound = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--log") && i + 1 < argc) logFile = argv[++i];
    }
    calibrate();
    // Logging off unless asked: the library logs the receiver's opens and
    // closes, never a read, so the figures differ only by what the log costs.
    if (logFile) {
        DeleteFileA(logFile);
        hooklog::setLogFlags(hooklog::LOG_FILE | hooklog::LOG_HTML | hooklog::LOG_LEVEL_PREFIX | hooklog::LOG_INDENT);
        hooklog::setLogMaxLevel(6);
        hooklog::openLog(logFile);
    } else {
        hooklog::setLogFlags(0);
    }
    std::printf("logging %s\n", logFile ? "on" : "off");
    KnucklesFixSettings settings = initialKnucklesFixSettings();
    settings.enabled = 1;
    hookState().applySettings(settings);

    char temp[MAX_PATH + 1];
    GetTempPathA(MAX_PATH + 1, temp);
    const std::string path = std::string(temp) + "talonix-bench-readfile.bin";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    DWORD written = 0;
    WriteFile(file, report().data(), 64, &written, nullptr);

    MH_Initialize();
    filehooks::installFileHooks(nullptr);
    FakeReceiver receiver;
    receiver.start("bench" + std::to_string(GetCurrentProcessId()));
    // Opened while hooked, so that the library tracks it.
    HANDLE device =
        CreateFileA(receiver.devicePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    receiver.waitForClients(1, 5000);
    if (file == INVALID_HANDLE_VALUE || device == INVALID_HANDLE_VALUE || filehooks::trackedHandleCount() != 1) {
        std::fprintf(stderr, "bench-hook-readfile: set-up failed\n");
        return 1;
    }
    const auto sent = report();

    Phase fileOff{"file, unhooked", {}}, fileOn{"file, hooked (untracked)", {}};
    Phase deviceOff{"receiver, unhooked", {}}, deviceOn{"receiver, hooked (tracked, filtered)", {}};
    for (int round = 0; round < rounds; ++round) {
        MH_DisableHook(MH_ALL_HOOKS);
        for (int i = 0; i < perRound; ++i) fileOff.ns.push_back(fileRead(file));
        for (int i = 0; i < perRound; ++i) deviceOff.ns.push_back(receiverRead(receiver, device, sent));
        MH_EnableHook(MH_ALL_HOOKS);
        for (int i = 0; i < perRound; ++i) fileOn.ns.push_back(fileRead(file));
        for (int i = 0; i < perRound; ++i) deviceOn.ns.push_back(receiverRead(receiver, device, sent));
    }
    std::printf("ReadFile, %d reads per phase (ns)      median     p99\n", rounds * perRound);
    for (const Phase* phase : {&fileOff, &fileOn, &deviceOff, &deviceOn})
        std::printf("  %-38s %8.0f %8.0f\n", phase->name, median(phase->ns), percentile(phase->ns, 0.99));
    std::printf("ratio untracked / unhooked (median): %.3f\n", median(fileOn.ns) / median(fileOff.ns));
    std::printf("ratio tracked / unhooked (median):   %.3f\n", median(deviceOn.ns) / median(deviceOff.ns));

    // The filter alone, on a two-sample report clamped again and again.
    imu::Settings clamp{1, 2000, 0};
    imu::HandleState state;
    std::vector<uint8_t> buffer = report();
    const int reports = 2000000;
    volatile uint8_t sink = 0;
    const double start = nowNs();
    for (int i = 0; i < reports; ++i) {
        buffer[6] = uint8_t(i);  // keep the compiler from folding the loop
        imu::filterReport(buffer.data(), buffer.size(), clamp, state);
        sink = sink + buffer[6];
    }
    const double perSample = (nowNs() - start) / (2.0 * reports);
    std::printf("filterImuSample: %.2f ns per sample (%d two-sample reports)\n", perSample, reports);

    CloseHandle(device);
    CloseHandle(file);
    receiver.stop();
    MH_Uninitialize();
    return 0;
}
