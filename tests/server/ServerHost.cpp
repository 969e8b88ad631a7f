// The VR server emulation's host: lays out a drivers folder with the hook
// library and the fake tracking driver, loads the hook library as the VR
// server loads a driver, and runs one scenario, printing what it sees as
// lines that the end-to-end tests read.
//
//   talonix-server-host.exe --root DIR [--hook-name NAME] [--no-lighthouse] [--installed] SCENARIO [ARG]
//
// Scenarios:
//   factory      which drivers got loaded, whether the factory and the file
//                functions are hooked, and what the factory returns
//   filter       receiver reads through the fake driver under changing settings
//   chain MS     reads the receiver every millisecond for MS ms and reports
//                when the samples freeze and thaw (the companion kicks);
//                ends 300 ms after the first thaw
//   stress MS    file traffic on many threads while the library loads, logs
//                and unloads at exit
//   freelibrary  unloads the library as a server may, then reads again
//   unload       the server loads and unloads drivers the library loaded
//                early: whether they stay resident, and the tracking
//                driver hooked again when it comes back
//   slots N      N more copies of the tracking driver are loaded (from their
//                own folders) before the library: which get hooked, and
//                whether each call still reaches its own driver
//   reads        a driver's rarer ways with its receiver reads: a read
//                cancelled whose OVERLAPPED is reused for an ioctl, a read
//                that completes at once, a handle closed through NtClose
//                whose value comes back for another file
//   orphan       a companion (a child process of the host's own) sets the
//                freeze and is killed: how long the freeze outlives it,
//                and what the mirror shows then
//   status       the library's own state as the companion reads it (with
//                --unhookable: a tracking driver that cannot be hooked)
//   serve MS     the library loaded and mirroring its settings, nothing
//                else, for MS ms: a VR server that runs, as the companion
//                and the installer see it (with --installed: the driver an
//                installer put in DIR\drivers, nothing laid out)

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FakeDriver.h"
#include "FakeReceiver.h"
#include "ProgramRun.h"
#include "shared/CompanionPresence.h"
#include "shared/HookStatus.h"
#include "shared/SharedMemory.h"

namespace {

void say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void makeFolders(const std::wstring& path) {
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

bool install(const std::wstring& from, const std::wstring& folder, const std::wstring& file) {
    makeFolders(folder);
    return CopyFileW((thisProgramFolder() + from).c_str(), (folder + L"\\" + file).c_str(), FALSE) != 0;
}

double nowMs() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * double(counter.QuadPart) / double(frequency.QuadPart);
}

struct Options {
    std::wstring root;
    std::wstring hookName = L"talonix_hook";
    bool lighthouse = true;
    bool installed = false;
    bool unhookable = false;
    int fillers = 0;
    std::string scenario;
    int argument = 0;
};

struct Layout {
    std::wstring hook, lighthouse, other, quiet, foo;
};

Layout layOut(const Options& options) {
    Layout paths;
    const std::wstring drivers = options.root + L"\\drivers\\";
    const std::wstring hookFolder = drivers + options.hookName + L"\\bin\\win64";
    paths.hook = hookFolder + L"\\driver_" + options.hookName + L".dll";
    if (!install(L"driver_talonix_hook.dll", hookFolder, L"driver_" + options.hookName + L".dll"))
        say("layout failed: hook");
    paths.lighthouse = drivers + L"lighthouse\\bin\\win64\\driver_lighthouse.dll";
    if (options.lighthouse)
        install(options.unhookable ? L"driver_unhookable.dll" : L"driver_lighthouse.dll",
                drivers + L"lighthouse\\bin\\win64", L"driver_lighthouse.dll");
    paths.other = drivers + L"other\\bin\\win64\\driver_other.dll";
    install(L"driver_lighthouse.dll", drivers + L"other\\bin\\win64", L"driver_other.dll");
    paths.quiet = drivers + L"quiet\\bin\\win64\\driver_quiet.dll";
    install(L"driver_lighthouse.dll", drivers + L"quiet\\bin\\win64", L"driver_quiet.dll");
    // An external driver folder (named by the test's path registry) with an
    // old copy beside the driver.
    const std::wstring external = options.root + L"\\external\\foo\\bin\\win64";
    paths.foo = external + L"\\driver_foo.dll";
    install(L"driver_lighthouse.dll", external, L"driver_foo.dll");
    install(L"driver_lighthouse.dll", external, L"driver_foo.old.dll");
    return paths;
}

// The host plays the companion when it writes the settings itself: a
// freeze counts only while a companion runs.
void writeSettings(uint8_t enabled, int16_t accelLimit, uint8_t freeze) {
    static SharedRecordSection data;
    static HANDLE companion = CreateMutexW(nullptr, FALSE, kCompanionInstanceMutex);
    (void)companion;
    if (!data.isOpen()) data.open(kKnucklesFixSection, kRecordSectionBytes);
    KnucklesFixSettings record{};
    record.enabled = enabled;
    record.accelLimit = accelLimit;
    record.freeze = freeze;
    data.write(&record, sizeof record);
    // The library mirrors the record every 10 ms, once it applies it; a busy
    // machine may keep its thread waiting longer.
    for (int waited = 0; waited < 200; ++waited, Sleep(10)) {
        KnucklesFixSettings applied{};
        readExistingSection(kKnucklesFixAppliedSection, &applied, sizeof applied);
        if (applied.enabled == enabled && applied.accelLimit == accelLimit && applied.freeze == freeze) return;
    }
    say("settings not applied");
}

// The library writes its initial record into "VEXA_SI_DATA" when its
// settings thread starts, over whatever was there: settings written before
// that would be lost. The thread has started once "VEXA_SI_DATA_W" holds
// that record's axis ranges.
bool waitForSettingsMirror() {
    SharedRecordSection applied;
    for (int attempt = 0; attempt < 500; ++attempt, Sleep(10)) {
        if (!applied.isOpen() && !applied.open(kKnucklesFixAppliedSection, 0)) continue;
        KnucklesFixSettings record{};
        applied.read(&record, sizeof record);
        if (record.axisMax[0] == 32767) return true;
    }
    return false;
}

// A 64-byte report: "#" with one sample or "$" with two, each flagged (bit 7
// of its byte 3) unless told otherwise.
std::vector<uint8_t> report(char id, int16_t x, int16_t y, int16_t z, bool flagged = true) {
    std::vector<uint8_t> bytes(64, 0);
    bytes[0] = uint8_t(id);
    for (size_t sample : {size_t(1), size_t(30)}) {
        if (sample == 30 && id != '$') break;
        bytes[sample + 3] = flagged ? 0x80 : 0x00;
        const int16_t values[3] = {x, y, z};
        std::memcpy(&bytes[sample + 5], values, sizeof values);
    }
    return bytes;
}

std::string samples(const std::vector<uint8_t>& bytes) {
    auto value = [&](size_t at) {
        int16_t v;
        std::memcpy(&v, &bytes[at], 2);
        return int(v);
    };
    char text[96];
    std::snprintf(text, sizeof text, "%d %d %d", value(6), value(8), value(10));
    std::string out = text;
    if (bytes[0] == '$') {
        std::snprintf(text, sizeof text, " | %d %d %d", value(35), value(37), value(39));
        out += text;
    }
    return out;
}

// One receiver handle opened by the driver, with the receiver's client number.
struct Reader {
    FakeDriver* driver = nullptr;
    FakeReceiver* receiver = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    size_t client = 0;
    bool overlapped = false;

    bool open(FakeDriver& d, FakeReceiver& r, size_t clientNumber, bool asOverlapped, bool upperCase = false) {
        driver = &d;
        receiver = &r;
        client = clientNumber;
        overlapped = asOverlapped;
        std::string path = r.devicePath();
        if (upperCase)
            for (char& c : path) c = char(toupper(static_cast<unsigned char>(c)));
        file = d.open(path.c_str(), asOverlapped ? 1 : 0);
        return file != INVALID_HANDLE_VALUE && r.waitForClients(clientNumber + 1, 5000);
    }

    // Sends the report and reads it back through the driver.
    std::vector<uint8_t> pass(const std::vector<uint8_t>& sent) {
        std::vector<uint8_t> got(sent.size(), 0xEE);
        DWORD count = 0;
        if (!overlapped) {
            receiver->send(client, sent.data(), sent.size());
            if (!driver->read(file, got.data(), DWORD(got.size()), &count)) say("read failed %lu", GetLastError());
            return got;
        }
        OVERLAPPED ov{};
        ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const BOOL started = driver->readBegin(file, got.data(), DWORD(got.size()), &ov);
        if (!started && GetLastError() != ERROR_IO_PENDING) say("read failed %lu", GetLastError());
        receiver->send(client, sent.data(), sent.size());
        if (!driver->readEnd(file, &ov, &count, TRUE)) say("overlapped read failed %lu", GetLastError());
        CloseHandle(ov.hEvent);
        return got;
    }

    void close() {
        if (file != INVALID_HANDLE_VALUE) driver->close(file);
        file = INVALID_HANDLE_VALUE;
    }
};

bool startsWithJump(const void* code) { return *static_cast<const uint8_t*>(code) == 0xE9; }

// Names a loaded module exports.
DWORD exportedNames(HMODULE module) {
    auto base = reinterpret_cast<const uint8_t*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0 || directory.Size == 0) return 0;
    return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress)->NumberOfNames;
}

int factoryScenario(const Layout& paths) {
    say("hook exports %lu", exportedNames(GetModuleHandleW(paths.hook.c_str())));
    for (const auto& [name, path] :
         {std::pair{"lighthouse", paths.lighthouse}, std::pair{"other", paths.other}, std::pair{"quiet", paths.quiet},
          std::pair{"foo", paths.foo}, std::pair{"hook", paths.hook}})
        say("loaded %s %d", name, GetModuleHandleW(path.c_str()) != nullptr);

    // The runtime loads the driver itself afterwards and gets the same module.
    FakeDriver lighthouse;
    if (!lighthouse.load(paths.lighthouse)) {
        say("lighthouse missing");
    } else {
        say("runtime load same module %d", lighthouse.module == GetModuleHandleW(paths.lighthouse.c_str()));
        say("factory hooked %d", startsWithJump(reinterpret_cast<void*>(lighthouse.factory)));
        for (const char* name : {"IServerTrackedDeviceProvider_004", "IVRWatchdogProvider_001", "IVRNothing_001"}) {
            int returnCode = -1;
            void* object = lighthouse.factory(name, &returnCode);
            say("factory %s -> %s %d", name, object ? "object" : "null", returnCode);
        }
        say("driver factory calls %d", lighthouse.factoryCalls());
    }
    FakeDriver other;
    if (other.load(paths.other)) say("other factory hooked %d", startsWithJump(reinterpret_cast<void*>(other.factory)));
    HMODULE kernel32 = GetModuleHandleW(L"Kernel32.dll");
    for (const char* name : {"CreateFileA", "ReadFile", "GetOverlappedResult", "CloseHandle"})
        say("%s hooked %d", name, startsWithJump(reinterpret_cast<void*>(GetProcAddress(kernel32, name))));

    // The early loads' references: driver_foo.dll and driver_foo.old.dll
    // both name driver "foo", which is loaded once.
    int references = 0;
    while (HMODULE foo = GetModuleHandleW(paths.foo.c_str())) {
        FreeLibrary(foo);
        if (++references > 10) break;
    }
    say("foo references %d", references);
    return 0;
}

// The runtime's part before the driver reads: the tracking driver is loaded
// and asked for its provider, and the receiver is there.
bool startServing(const Layout& paths, FakeDriver& driver, FakeReceiver& receiver, const char* instance) {
    if (!driver.load(paths.lighthouse)) return say("lighthouse missing"), false;
    int returnCode = 0;
    driver.factory("IServerTrackedDeviceProvider_004", &returnCode);
    if (!receiver.start(instance + std::to_string(GetCurrentProcessId()))) return say("receiver failed"), false;
    return true;
}

int filterScenario(const Layout& paths) {
    FakeDriver driver;
    FakeReceiver receiver;
    if (!startServing(paths, driver, receiver, "filter")) return 1;

    Reader sync, overlapped, second, upper;
    if (!sync.open(driver, receiver, 0, false) || !overlapped.open(driver, receiver, 1, true))
        return say("open failed"), 1;

    writeSettings(1, 2000, 0);
    say("sync clamp %s", samples(sync.pass(report('#', 2500, -2500, 100))).c_str());
    say("sync unflagged %s", samples(sync.pass(report('#', 2500, -2500, 100, false))).c_str());
    say("overlapped clamp %s", samples(overlapped.pass(report('$', 3000, -100, -3000))).c_str());
    // A report of a kind the filter does not know is left alone.
    auto other = report('#', 2500, 2500, 2500);
    other[0] = '%';
    say("other report %s", samples(sync.pass(other)).c_str());

    writeSettings(1, 2000, 1);
    say("sync frozen %s", samples(sync.pass(report('#', 5, 6, 7))).c_str());
    say("overlapped frozen %s", samples(overlapped.pass(report('$', 5, 6, 7))).c_str());
    // Opened during the freeze: nothing let through yet.
    if (!second.open(driver, receiver, 2, false)) return say("open failed"), 1;
    say("second frozen %s", samples(second.pass(report('#', 5, 6, 7))).c_str());

    writeSettings(1, 2000, 0);
    say("second clamp %s", samples(second.pass(report('#', -4000, 40, 50))).c_str());
    writeSettings(1, 2000, 1);
    say("sync frozen again %s", samples(sync.pass(report('#', 1, 1, 1))).c_str());
    say("second frozen again %s", samples(second.pass(report('#', 1, 1, 1))).c_str());

    writeSettings(0, 2000, 1);
    say("disabled %s", samples(sync.pass(report('#', 2500, -2500, 100))).c_str());

    writeSettings(1, 2000, 0);
    if (!upper.open(driver, receiver, 3, false, true)) return say("open failed"), 1;
    say("upper case %s", samples(upper.pass(report('#', 2500, -2500, 100))).c_str());

    for (Reader* reader : {&sync, &overlapped, &second, &upper}) reader->close();
    receiver.stop();
    return 0;
}

// Reads the receiver every millisecond; the raw samples change every read,
// so a frozen read is one that differs from what was sent.
int chainScenario(const Layout& paths, int durationMs) {
    constexpr double kAfterThawMs = 300;
    FakeDriver driver;
    FakeReceiver receiver;
    if (!startServing(paths, driver, receiver, "chain")) return 1;
    Reader reader;
    if (!reader.open(driver, receiver, 0, true)) return say("open failed"), 1;
    say("ready");
    bool frozen = false;
    int iteration = 0;
    double previousRead = nowMs();
    for (double end = nowMs() + durationMs; nowMs() < end; ++iteration) {
        const int16_t raw = int16_t(100 + iteration % 1000);
        const auto got = reader.pass(report('#', raw, int16_t(-raw), 7));
        const double readAt = nowMs();
        int16_t x;
        std::memcpy(&x, &got[6], 2);
        const bool nowFrozen = x != raw;
        if (nowFrozen != frozen) {
            // The change happened somewhere since the read before: a host
            // thread the scheduler kept waiting widens that window.
            say("%s at %.3f ms, %.3f ms after the read before", nowFrozen ? "frozen" : "thawed", readAt,
                readAt - previousRead);
            // After a thaw, a little longer to see that nothing follows.
            if (!nowFrozen) end = std::min(end, nowMs() + kAfterThawMs);
        }
        frozen = nowFrozen;
        previousRead = readAt;
        Sleep(1);
    }
    reader.close();
    receiver.stop();
    say("done");
    return 0;
}

// (a) The driver cancels a read, frees its buffer (whose memory then holds
// other data, here report-like) and reuses the OVERLAPPED for an ioctl.
void cancelledReadScenario(Reader& reader) {
    std::vector<uint8_t> buffer(64, 0);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const BOOL started = reader.driver->readBegin(reader.file, buffer.data(), DWORD(buffer.size()), &ov);
    say("read pending %d", !started && GetLastError() == ERROR_IO_PENDING);
    reader.driver->cancel(reader.file, &ov);
    DWORD count = 0;
    const BOOL ended = reader.driver->readEnd(reader.file, &ov, &count, TRUE);
    say("read cancelled %d", !ended && GetLastError() == ERROR_OPERATION_ABORTED);
    const auto other = report('#', 5000, 5000, 5000);
    std::memcpy(buffer.data(), other.data(), other.size());

    const auto waiting = report('#', 2500, -2500, 100);
    reader.receiver->send(reader.client, waiting.data(), waiting.size());
    Sleep(20);
    uint8_t peeked[64];
    ResetEvent(ov.hEvent);
    reader.driver->peek(reader.file, &ov, peeked, sizeof peeked);
    say("ioctl completed %d", reader.driver->readEnd(reader.file, &ov, &count, TRUE) != 0);
    say("freed buffer %s", samples(buffer).c_str());
    CloseHandle(ov.hEvent);
}

// (b) A read of an overlapped handle that completes at once (the report is
// there already): filtered before ReadFile returns.
void immediateReadScenario(Reader& reader) {
    std::vector<uint8_t> buffer(64, 0xEE);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const BOOL atOnce = reader.driver->readBegin(reader.file, buffer.data(), DWORD(buffer.size()), &ov);
    say("read completed at once %d", atOnce != 0);
    say("at once %s", samples(buffer).c_str());
    DWORD count = 0;
    reader.driver->readEnd(reader.file, &ov, &count, TRUE);
    say("after completion %s", samples(buffer).c_str());
    CloseHandle(ov.hEvent);
}

// (c) The driver closes a receiver handle through NtClose, and the handle
// value comes back for an ordinary file holding report-like bytes.
void reusedHandleScenario(FakeDriver& driver, FakeReceiver& receiver, const std::wstring& root) {
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%ls\\reports.bin", root.c_str());
    const auto content = report('#', 5000, 5000, 5000);
    HANDLE writer = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD count = 0;
    WriteFile(writer, content.data(), DWORD(content.size()), &count, nullptr);
    CloseHandle(writer);

    // Only the driver's opens after the close, as in a server whose other
    // threads are quiet: the value comes back to one of them. Should
    // another thread of the process open a handle in between and take the
    // value, the receiver is opened and closed again.
    HANDLE same = INVALID_HANDLE_VALUE;
    long closed = -1;
    for (int round = 0; round < 5 && same == INVALID_HANDLE_VALUE; ++round) {
        Reader reader;  // the receiver's client 1, 2, ... (each round's is a new one)
        if (!reader.open(driver, receiver, 1 + static_cast<size_t>(round), false)) return say("open failed");
        const HANDLE old = reader.file;
        closed = driver.ntClose(old);
        std::vector<HANDLE> opened;
        for (int attempt = 0; attempt < 256 && same == INVALID_HANDLE_VALUE; ++attempt) {
            HANDLE file = driver.open(path, 0);
            if (file == old)
                same = file;
            else if (file != INVALID_HANDLE_VALUE)
                opened.push_back(file);
        }
        for (HANDLE file : opened) driver.close(file);
    }
    say("nt close %ld", closed);
    say("same handle value %d", same != INVALID_HANDLE_VALUE);
    if (same != INVALID_HANDLE_VALUE) {
        std::vector<uint8_t> got(64, 0);
        driver.read(same, got.data(), DWORD(got.size()), &count);
        say("other file %s", samples(got).c_str());
        driver.close(same);
    }
}

int readsScenario(const Options& options, const Layout& paths) {
    FakeDriver driver;
    FakeReceiver receiver;
    if (!startServing(paths, driver, receiver, "reads")) return 1;
    writeSettings(1, 2000, 0);
    Reader overlapped;
    if (!overlapped.open(driver, receiver, 0, true)) return say("open failed"), 1;
    cancelledReadScenario(overlapped);
    immediateReadScenario(overlapped);
    reusedHandleScenario(driver, receiver, options.root);
    overlapped.close();
    receiver.stop();
    return 0;
}

KnucklesFixSettings readRecord(const wchar_t* name) {
    KnucklesFixSettings record{};
    readExistingSection(name, &record, sizeof record);
    return record;
}

// The companion's part of the orphan scenario, in a process of its own:
// it runs (its mutex), publishes a freeze and waits to be killed.
int companionScenario() {
    HANDLE instance = CreateMutexW(nullptr, FALSE, kCompanionInstanceMutex);
    SharedRecordSection data;
    if (!instance || !data.open(kKnucklesFixSection, kRecordSectionBytes)) return 1;
    KnucklesFixSettings record{};
    record.enabled = 1;
    record.accelLimit = 2000;
    record.freeze = 1;
    data.write(&record, sizeof record);
    Sleep(INFINITE);
    return 0;
}

// Whether a read through `reader` comes back other than sent: the raw
// samples change every read, so a frozen read is one that differs.
bool readsFrozen(Reader& reader, int iteration) {
    const int16_t raw = int16_t(100 + iteration % 1000);
    const auto got = reader.pass(report('#', raw, int16_t(-raw), 7));
    int16_t x;
    std::memcpy(&x, &got[6], 2);
    return x != raw;
}

int orphanScenario(const Layout& paths) {
    constexpr double kLiveHoldMs = 500, kGiveUpMs = 3000;
    FakeDriver driver;
    FakeReceiver receiver;
    if (!startServing(paths, driver, receiver, "orphan")) return 1;
    Reader reader;
    if (!reader.open(driver, receiver, 0, true)) return say("open failed"), 1;

    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --root . companion";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION companion{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &companion))
        return say("companion failed %lu", GetLastError()), 1;
    for (int waited = 0; readRecord(kKnucklesFixAppliedSection).freeze == 0; ++waited, Sleep(10))
        if (waited > 500) return say("companion's freeze never applied"), 1;

    // A long burst of kicks from a live companion holds.
    int iteration = 0, thawedReads = 0;
    for (double end = nowMs() + kLiveHoldMs; nowMs() < end; ++iteration, Sleep(1))
        thawedReads += !readsFrozen(reader, iteration);
    say("live companion thawed reads %d", thawedReads);

    TerminateProcess(companion.hProcess, 1);
    WaitForSingleObject(companion.hProcess, INFINITE);
    const double killedAt = nowMs();
    CloseHandle(companion.hThread);
    CloseHandle(companion.hProcess);
    bool frozen = true;
    while (frozen && nowMs() < killedAt + kGiveUpMs) frozen = readsFrozen(reader, ++iteration), Sleep(1);
    if (frozen)
        say("still frozen %.0f ms after the companion ended", kGiveUpMs);
    else
        say("thawed %.0f ms after the companion ended", nowMs() - killedAt);
    say("mirror freeze %d", readRecord(kKnucklesFixAppliedSection).freeze);
    say("record freeze %d", readRecord(kKnucklesFixSection).freeze);
    reader.close();
    receiver.stop();
    return 0;
}

// What the library tells the companion about itself.
int statusScenario(const Layout& paths) {
    HookStatusRecord status{};
    bool found = false;
    // Written right after the first mirror: a moment may separate the two.
    for (int waited = 0; waited < 100 && status.version == 0; ++waited, Sleep(10))
        found = readExistingSection(kHookStatusSection, &status, sizeof status);
    say("status found %d version %u problems %u hooked %u", found, status.version, status.problems,
        status.trackingDriversHooked);
    say("loaded lighthouse %d", GetModuleHandleW(paths.lighthouse.c_str()) != nullptr);
    HMODULE kernel32 = GetModuleHandleW(L"Kernel32.dll");
    say("ReadFile hooked %d", startsWithJump(reinterpret_cast<void*>(GetProcAddress(kernel32, "ReadFile"))));
    return 0;
}

// An idle VR server with the library: its settings thread mirrors the
// companion's record every 10 ms until the process ends.
int serveScenario(int durationMs) {
    say("serving");
    Sleep(DWORD(std::max(durationMs, 0)));
    say("done");
    return 0;
}

// Plain file traffic of a busy server: temp files opened, written, read and
// closed on many threads.
void fileTraffic(const std::wstring& folder, int thread, std::atomic<bool>& stop, std::atomic<long>& operations) {
    char path[MAX_PATH];
    std::snprintf(path, sizeof path, "%ls\\traffic%d.bin", folder.c_str(), thread);
    char data[256] = {};
    while (!stop.load()) {
        HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        DWORD count = 0;
        WriteFile(file, data, sizeof data, &count, nullptr);
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        ReadFile(file, data, sizeof data, &count, nullptr);
        CloseHandle(file);
        operations.fetch_add(1);
    }
}

int stressScenario(const Options& options, const Layout& paths, int durationMs) {
    std::atomic<bool> stop{false};
    std::atomic<long> operations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(fileTraffic, options.root, t, std::ref(stop), std::ref(operations));
    // The library loads and hooks while the threads run.
    HMODULE hook = LoadLibraryW(paths.hook.c_str());
    say("hook loaded %d", hook != nullptr);
    FakeDriver driver;
    FakeReceiver receiver;
    if (driver.load(paths.lighthouse) && receiver.start("stress" + std::to_string(GetCurrentProcessId()))) {
        std::vector<std::thread> readers;
        std::atomic<long> reads{0};
        std::atomic<long> wrong{0};
        SRWLOCK openLock = SRWLOCK_INIT;
        size_t nextClient = 0;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&] {
                // Each reader reads its own receiver handle, and closes and
                // reopens it every 50 reads.
                for (double end = nowMs() + durationMs; nowMs() < end;) {
                    Reader reader;
                    AcquireSRWLockExclusive(&openLock);
                    const bool opened = reader.open(driver, receiver, nextClient, false);
                    if (opened) ++nextClient;
                    ReleaseSRWLockExclusive(&openLock);
                    if (!opened) break;
                    for (int i = 0; i < 50; ++i) {
                        const auto got = reader.pass(report('#', 100, 200, 300));
                        if (samples(got) != "100 200 300") wrong.fetch_add(1);
                        reads.fetch_add(1);
                    }
                    reader.close();
                }
            });
        for (auto& t : readers) t.join();
        say("receiver reads %ld, changed %ld", reads.load(), wrong.load());
        receiver.stop();
    }
    Sleep(DWORD(durationMs / 4));
    stop.store(true);
    for (auto& t : threads) t.join();
    say("file operations %ld", operations.load());
    return 0;
}

int freeLibraryScenario(const Layout& paths, HMODULE hook) {
    // A server may unload a driver that offers no factory.
    say("freed %d", FreeLibrary(hook) != 0);
    say("still loaded %d", GetModuleHandleW(paths.hook.c_str()) != nullptr);
    return filterScenario(paths);
}

int unloadScenario(const Layout& paths) {
    // The server loads the tracking driver, asks it for its provider, and
    // unloads it again (as when the provider's start fails).
    FakeDriver lighthouse;
    if (!lighthouse.load(paths.lighthouse)) return say("lighthouse missing"), 1;
    say("factory hooked %d", startsWithJump(reinterpret_cast<void*>(lighthouse.factory)));
    int returnCode = -1;
    say("factory answered %d", lighthouse.factory("IServerTrackedDeviceProvider_004", &returnCode) != nullptr);
    FreeLibrary(lighthouse.module);
    say("lighthouse resident after the server's unload %d", GetModuleHandleW(paths.lighthouse.c_str()) != nullptr);

    // Loaded again, it is hooked afresh and answers as its own.
    FakeDriver again;
    if (!again.load(paths.lighthouse)) return say("lighthouse missing"), 1;
    say("hooked again %d", startsWithJump(reinterpret_cast<void*>(again.factory)));
    const bool object = again.factory("IServerTrackedDeviceProvider_004", &returnCode) != nullptr;
    say("answered again %d", object && returnCode == 0 && again.factoryCalls() == 1);

    // Any other driver lives as long as the server keeps it; one the server
    // never loads keeps the early load's references.
    HMODULE other = LoadLibraryW(paths.other.c_str());
    FreeLibrary(other);
    say("other resident after the server's unload %d", GetModuleHandleW(paths.other.c_str()) != nullptr);
    say("foo resident %d", GetModuleHandleW(paths.foo.c_str()) != nullptr);
    return 0;
}

int slotsScenario(const Options& options, const Layout& paths, int copies) {
    std::vector<FakeDriver> drivers(size_t(copies) + 1);
    for (int i = 0; i < copies; ++i) {
        const std::wstring folder = options.root + L"\\copies\\" + std::to_wstring(i);
        install(L"driver_lighthouse.dll", folder, L"driver_lighthouse.dll");
        if (!drivers[size_t(i)].load(folder + L"\\driver_lighthouse.dll")) return say("copy %d failed", i), 1;
    }
    HMODULE hook = LoadLibraryW(paths.hook.c_str());
    say("hook loaded %d", hook != nullptr);
    waitForSettingsMirror();
    if (!drivers.back().load(paths.lighthouse)) return say("lighthouse missing"), 1;
    int hooked = 0, answered = 0;
    for (FakeDriver& driver : drivers) {
        hooked += startsWithJump(reinterpret_cast<void*>(driver.factory));
        int returnCode = -1;
        const bool object = driver.factory("IServerTrackedDeviceProvider_004", &returnCode) != nullptr;
        answered += object && returnCode == 0 && driver.factoryCalls() == 1;
    }
    say("hooked %d of %d", hooked, int(drivers.size()));
    say("answered by their own driver %d", answered);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"--help" || arg == L"-h")
            options.scenario = "help";
        else if (arg == L"--root" && i + 1 < argc)
            options.root = argv[++i];
        else if (arg == L"--hook-name" && i + 1 < argc)
            options.hookName = argv[++i];
        else if (arg == L"--no-lighthouse")
            options.lighthouse = false;
        else if (arg == L"--installed")
            options.installed = true;
        else if (arg == L"--unhookable")
            options.unhookable = true;
        else if (arg == L"--fillers" && i + 1 < argc)
            options.fillers = _wtoi(argv[++i]);
        else if (options.scenario.empty())
            options.scenario = std::string(arg.begin(), arg.end());
        else
            options.argument = _wtoi(arg.c_str());
    }
    if (options.root.empty() || options.scenario.empty() || options.scenario == "help") {
        const bool asked = options.scenario == "help";
        std::fprintf(
            asked ? stdout : stderr,
            "usage: talonix-server-host --root DIR [--hook-name NAME] [--no-lighthouse] [--installed] [--fillers N] "
            "SCENARIO [ARG]\n"
            "Lays out DIR\\drivers (the hook library as driver_NAME, default talonix_hook; the fake\n"
            "tracking driver as lighthouse; a copy as other) and DIR\\external\\foo, loads the hook\n"
            "library as the VR server loads a driver and runs SCENARIO:\n"
            "  factory      drivers loaded, hooks in place, factory answers\n"
            "  filter       receiver reads under changing knuckles-fix settings\n"
            "  chain MS     reads every millisecond for MS ms; prints when samples freeze and thaw\n"
            "               (and how long after the read before);\n"
            "               ends 300 ms after the first thaw\n"
            "  stress MS    file traffic on many threads while the library loads\n"
            "  freelibrary  the library is unloaded as a server may, then reads again\n"
            "  unload       the server loads and unloads early-loaded drivers: do they go\n"
            "  slots N      N more copies of the tracking driver loaded first\n"
            "  reads        cancelled, at-once and NtClose'd receiver reads\n"
            "  orphan       a companion sets the freeze and is killed: when the freeze goes\n"
            "  status       the library's own state in \"VEXA_SI_HOOK\"\n"
            "  serve MS     the library loaded and mirroring its settings for MS ms, nothing else\n"
            "--fillers N loads N other modules before the library.\n"
            "--unhookable lays out a tracking driver whose entry point cannot be hooked.\n"
            "--installed loads the driver already in DIR\\drivers\\NAME (as installed) and lays out nothing.\n");
        return asked ? 0 : 2;
    }
    if (options.installed) {
        const std::wstring path =
            options.root + L"\\drivers\\" + options.hookName + L"\\bin\\win64\\driver_" + options.hookName + L".dll";
        HMODULE hook = LoadLibraryW(path.c_str());
        say("hook loaded %d", hook != nullptr);
        if (!hook) return 1;
        if (!waitForSettingsMirror()) say("settings mirror not running");
        if (options.scenario != "serve") return say("unknown scenario"), 2;
        return serveScenario(options.argument);
    }
    if (options.scenario == "companion") return companionScenario();
    const Layout paths = layOut(options);
    if (options.scenario == "stress") return stressScenario(options, paths, options.argument);
    if (options.scenario == "slots") return slotsScenario(options, paths, options.argument);

    // Modules loaded before the library, so that the tracking driver comes
    // late in the process's module list.
    for (int i = 0; i < options.fillers; ++i) {
        const std::wstring folder = options.root + L"\\fillers\\" + std::to_wstring(i);
        if (!install(L"driver_lighthouse.dll", folder, L"filler.dll") ||
            !LoadLibraryW((folder + L"\\filler.dll").c_str()))
            return say("filler %d failed", i), 1;
    }
    const double before = nowMs();
    HMODULE hook = LoadLibraryW(paths.hook.c_str());
    say("hook loaded %d in %.0f ms", hook != nullptr, nowMs() - before);
    if (!hook) return 1;
    if (!waitForSettingsMirror()) say("settings mirror not running");
    if (options.scenario == "factory") return factoryScenario(paths);
    if (options.scenario == "filter") return filterScenario(paths);
    if (options.scenario == "chain") return chainScenario(paths, options.argument);
    if (options.scenario == "freelibrary") return freeLibraryScenario(paths, hook);
    if (options.scenario == "unload") return unloadScenario(paths);
    if (options.scenario == "orphan") return orphanScenario(paths);
    if (options.scenario == "status") return statusScenario(paths);
    if (options.scenario == "reads") return readsScenario(options, paths);
    if (options.scenario == "serve") return serveScenario(options.argument);
    say("unknown scenario");
    return 2;
}
