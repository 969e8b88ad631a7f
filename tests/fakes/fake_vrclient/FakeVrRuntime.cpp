/*
 * Sets up a disposable fake runtime for a test. It creates a temp folder with the fake client
 * copied in as bin\vrclient.dll, a named shared mapping holding the ControlBlock, and
 * bin\fake_runtime.txt naming that mapping, then sets the VR_* environment variables that lead the
 * loader there. Setters change control fields with interlocked operations, so a fake loaded in
 * another process sees each write whole. Events go through a ring whose head only this side moves,
 * and the application list is guarded by a spin lock shared with the fake. Every method but the
 * constructor dereferences block_, so the constructor must have succeeded.
 */
#include "FakeVrRuntime.h"

#include "Files.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace fake_vr {

namespace {

// Combined with the process id, this counter gives each runtime in one process its own folder and
// mapping name, for example "4120-0" then "4120-1".
std::atomic<unsigned> instances{0};

// A null value deletes the variable instead of setting it to empty.
void setEnv(const wchar_t* name, const std::wstring* value) {
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

// CREATE_ALWAYS truncates an existing file, so rewriting a path replaces its whole content.
void writeFile(const std::wstring& path, std::string_view bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write a fake runtime file");
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// The first call only measures the UTF-8 length, and the second fills a string of exactly that
// size. An empty input gives n = 0 and an empty result.
std::string toUtf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

// If the path has no separator, find_last_of returns npos, npos + 1 wraps to 0, and the result is
// empty.
std::wstring programFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

FakeVrRuntime::FakeVrRuntime(const std::wstring& fakeLibrary) {
    std::wstring id = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(instances++);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"talonix-fake-vr-" + id;
    removeTree(root_);  // left over from a crashed run with the same pid
    try {
        if (!CreateDirectoryW(root_.c_str(), nullptr) || !CreateDirectoryW((root_ + L"\\bin").c_str(), nullptr)) {
            throw std::runtime_error("cannot create the fake runtime folder");
        }
        replaceClientLibrary(fakeLibrary.empty() ? programFolder() + L"fake_vrclient.dll" : fakeLibrary);

        mappingName_ = L"Local\\talonix-fake-vr-" + id;
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ControlBlock),
                                      mappingName_.c_str());
        if (!mapping_) throw std::runtime_error("cannot create the fake runtime's control block");
        block_ = static_cast<ControlBlock*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ControlBlock)));
        if (!block_) throw std::runtime_error("cannot map the fake runtime's control block");
        // The magic is stored last, so a block that carries it already has its layout and
        // defaults. The defaults are: HMD present, all applications versions served, factory
        // serving, no Init failures, every role 0 and an empty event queue.
        std::memset(block_, 0, sizeof(ControlBlock));
        block_->layout = kControlLayout;
        block_->hmdPresent = 1;
        block_->applicationsVersions = kServesAllApplications;
        block_->magic = kControlMagic;
        writeFile(root_ + L"\\bin\\" + kMappingNameFile, toUtf8(mappingName_));
    } catch (...) {
        if (block_) UnmapViewOfFile(block_);
        if (mapping_) CloseHandle(mapping_);
        removeTree(root_);
        throw;
    }
    // The environment is changed only after everything above succeeded, so a failed construction
    // leaves the variables as they were.
    useOverrides(root_);
}

FakeVrRuntime::~FakeVrRuntime() {
    setEnv(L"VR_OVERRIDE", nullptr);
    setEnv(L"VR_CONFIG_PATH", nullptr);
    setEnv(L"VR_LOG_PATH", nullptr);
    setEnv(L"VR_PATHREG_OVERRIDE", nullptr);
    if (block_) UnmapViewOfFile(block_);
    if (mapping_) CloseHandle(mapping_);
    removeTree(root_);
}

void FakeVrRuntime::usePathRegistry(std::string_view json) {
    std::string text(json);
    std::string escaped;
    // Each backslash is doubled for JSON, so C:\Temp\x becomes C:\\Temp\\x.
    for (char ch : toUtf8(root_)) {
        escaped += ch;
        if (ch == '\\') escaped += '\\';
    }
    // The search resumes after the inserted text, so a "$RUNTIME" inside the root path itself is
    // never rescanned. The 8 is the length of "$RUNTIME".
    for (size_t at = text.find("$RUNTIME"); at != std::string::npos; at = text.find("$RUNTIME", at + escaped.size())) {
        text.replace(at, 8, escaped);
    }
    registryFile_ = root_ + L"\\openvrpaths.vrpath";
    writeFile(registryFile_, text);
    // The overrides are cleared so that only the registry file steers the lookup.
    setEnv(L"VR_OVERRIDE", nullptr);
    setEnv(L"VR_CONFIG_PATH", nullptr);
    setEnv(L"VR_LOG_PATH", nullptr);
    setEnv(L"VR_PATHREG_OVERRIDE", &registryFile_);
}

void FakeVrRuntime::useNoPathRegistry() {
    // This writes an empty registry file only to set registryFile_ and VR_PATHREG_OVERRIDE, then
    // deletes the file so the variable names a missing path.
    usePathRegistry("");
    DeleteFileW(registryFile_.c_str());
}

void FakeVrRuntime::useOverrides(const std::wstring& runtimeFolder) {
    // The config and logs folders sit under root_ whatever runtimeFolder is, and nothing here
    // creates them.
    std::wstring config = root_ + L"\\config";
    std::wstring log = root_ + L"\\logs";
    setEnv(L"VR_OVERRIDE", &runtimeFolder);
    setEnv(L"VR_CONFIG_PATH", &config);
    setEnv(L"VR_LOG_PATH", &log);
    setEnv(L"VR_PATHREG_OVERRIDE", nullptr);
}

void FakeVrRuntime::replaceClientLibrary(const std::wstring& source) {
    // FALSE lets the copy overwrite an existing bin\vrclient.dll. The constructor installs the
    // first library through this same call.
    if (!CopyFileW(source.c_str(), (root_ + L"\\bin\\vrclient.dll").c_str(), FALSE)) {
        throw std::runtime_error("cannot install the fake runtime client");
    }
}

void FakeVrRuntime::removeClientLibrary() { DeleteFileW((root_ + L"\\bin\\vrclient.dll").c_str()); }

void FakeVrRuntime::removeBinFolder() { removeTree(root_ + L"\\bin"); }

void FakeVrRuntime::setHmdPresent(bool present) { InterlockedExchange(&block_->hmdPresent, present ? 1 : 0); }

// Per the control block, a negative attempts value keeps Init failing forever.
void FakeVrRuntime::failInit(vr::EVRInitError error, int attempts) {
    InterlockedExchange(&block_->initError, error);
    InterlockedExchange(&block_->initFailuresLeft, attempts);
}

void FakeVrRuntime::setFactoryMode(FactoryMode mode) { InterlockedExchange(&block_->factoryMode, mode); }

void FakeVrRuntime::setRole(vr::TrackedDeviceIndex_t device, int role) {
    // A device index at or past the maximum is silently ignored.
    if (device < vr::k_unMaxTrackedDeviceCount) InterlockedExchange(&block_->roles[device], role);
}

bool FakeVrRuntime::pushEvent(const vr::VREvent_t& event) {
    LONG head = InterlockedCompareExchange(&block_->eventHead, 0, 0);
    LONG tail = InterlockedCompareExchange(&block_->eventTail, 0, 0);
    // The unsigned difference counts queued events even after the counters wrap. For example, head
    // 300 and tail 44 give 256, which means full; otherwise head 300 would use slot 300 % 256 =
    // 44.
    if (static_cast<ULONG>(head - tail) >= kEventCapacity) return false;
    std::memcpy(&block_->events[static_cast<ULONG>(head) % kEventCapacity], &event, sizeof event);
    // The event bytes must be visible before the new head is published, or the fake could read a
    // half-copied slot. Head is read and written separately, so only one thread may push at a
    // time.
    MemoryBarrier();
    InterlockedExchange(&block_->eventHead, head + 1);
    return true;
}

bool FakeVrRuntime::pushHaptic(vr::TrackedDeviceIndex_t device, int role, float amplitude, float durationSeconds,
                               float frequency) {
    // The role is stored before the event is queued, so it is already in place when the fake
    // answers the role query.
    setRole(device, role);
    vr::VREvent_t event{};
    event.eventType = vr::VREvent_Input_HapticVibration;
    event.trackedDeviceIndex = device;
    // The device's property container: the companion asks for the role of
    // the device whose index is the handle's low 32 bits. The high bits are
    // set so that a reader using the whole handle would be caught.
    event.data.hapticVibration.containerHandle = (0x1ull << 32) | device;
    // For device 3 this gives a container handle of 0x100000003 and a component handle of 0x2003.
    event.data.hapticVibration.componentHandle = 0x2000ull + device;
    event.data.hapticVibration.fDurationSeconds = durationSeconds;
    event.data.hapticVibration.fFrequency = frequency;
    event.data.hapticVibration.fAmplitude = amplitude;
    return pushEvent(event);
}

bool FakeVrRuntime::pushQuit(uint32_t pid, bool forced) {
    vr::VREvent_t event{};
    event.eventType = vr::VREvent_Quit;
    event.trackedDeviceIndex = vr::k_unTrackedDeviceIndexInvalid;
    event.data.process.pid = pid;
    event.data.process.oldPid = 0;
    event.data.process.bForced = forced;
    event.data.process.bConnectionLost = false;
    return pushEvent(event);
}

namespace {

class ListLock {
public:
    // The constructor spins, yielding with Sleep(0), until it swaps the lock from 0 to 1. The
    // destructor frees the lock on every exit, including a throw from entryFor.
    explicit ListLock(ControlBlock& c) : c_(c) {
        while (InterlockedCompareExchange(&c_.applicationsLock, 1, 0) != 0) Sleep(0);
    }
    ~ListLock() { InterlockedExchange(&c_.applicationsLock, 0); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    ControlBlock& c_;
};

template <size_t N>
void copyInto(char (&to)[N], const std::string& from) {
    // The copy is truncated to N - 1 bytes and always terminated. For example, a 200-byte key
    // becomes 127 bytes plus '\0' in key[128].
    size_t n = from.size() < N - 1 ? from.size() : N - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// The entry for `key`, or a free one made its own.
FakeApplication& entryFor(ControlBlock& c, const std::string& key) {
    // An existing key is matched first, so one key never gets two entries. A fresh entry is zeroed
    // so that fields left by an earlier entry do not carry over. All 16 slots in use makes this
    // throw.
    for (FakeApplication& app : c.applications)
        if (app.used && key == app.key) return app;
    for (FakeApplication& app : c.applications) {
        if (app.used) continue;
        std::memset(&app, 0, sizeof app);
        app.used = 1;
        copyInto(app.key, key);
        return app;
    }
    throw std::runtime_error("the fake runtime's application list is full");
}

}  // namespace

void FakeVrRuntime::serveApplications(LONG versions) { InterlockedExchange(&block_->applicationsVersions, versions); }

// The entry is returned as a copy taken under the lock, so its fields are consistent with each
// other. A missing key yields an all-zero entry.
FakeApplication FakeVrRuntime::application(const std::string& key) const {
    ListLock lock(*block_);
    for (const FakeApplication& app : block_->applications)
        if (app.used && key == app.key) return app;
    return FakeApplication{};
}

void FakeVrRuntime::registerApplication(const std::string& key, const std::string& manifestPath, bool autoLaunch) {
    ListLock lock(*block_);
    FakeApplication& app = entryFor(*block_, key);
    copyInto(app.manifestPath, manifestPath);
    // For "C:\a\b\app.vrmanifest" the working directory is "C:\a\b". With no separator, npos makes
    // substr keep the whole path.
    copyInto(app.workingDirectory, manifestPath.substr(0, manifestPath.find_last_of("\\/")));
    app.autoLaunch = autoLaunch ? 1 : 0;
}

void FakeVrRuntime::setAutoLaunch(const std::string& key, bool on) {
    ListLock lock(*block_);
    entryFor(*block_, key).autoLaunch = on ? 1 : 0;
}

void FakeVrRuntime::addGame(const std::string& key, const std::string& name, uint32_t processId) {
    ListLock lock(*block_);
    // On an existing key, only the name and process id change; the manifest and auto-launch fields
    // are kept.
    FakeApplication& app = entryFor(*block_, key);
    copyInto(app.name, name);
    app.processId = static_cast<LONG>(processId);
}

bool FakeVrRuntime::changeScene(uint32_t processId) {
    // The swap yields the old scene pid for oldPid. The scene changes even when the queue is full
    // and false is returned.
    const LONG previous = InterlockedExchange(&block_->sceneProcessId, static_cast<LONG>(processId));
    vr::VREvent_t event{};
    event.eventType = vr::VREvent_SceneApplicationChanged;
    event.trackedDeviceIndex = vr::k_unTrackedDeviceIndexInvalid;
    event.data.process.pid = processId;
    event.data.process.oldPid = static_cast<uint32_t>(previous);
    return pushEvent(event);
}

}  // namespace fake_vr
