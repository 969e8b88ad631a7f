// A stand-in for the VR runtime's client library, for tests: exports
// VRClientCoreFactory, serves IVRClientCore_003 and IVRSystem_019, and does
// what the shared control block says.
#include <windows.h>

#include <cstring>
#include <string>

#include "FakeVrControl.h"
#include "OpenVrAbi.h"

namespace {

// The control block of the test that installed this copy; null when the
// test's mapping cannot be found, and then the runtime refuses to start.
class Control {
public:
    // Opening happens on construction; any failed step leaves block_ null, and every fake below
    // then acts as if no runtime were there.
    Control() { open(); }
    ~Control() {
        // Only a view that passed the checks in open is kept; a rejected one is unmapped there.
        if (block_) UnmapViewOfFile(const_cast<fake_vr::ControlBlock*>(block_));
        if (mapping_) CloseHandle(mapping_);
    }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    fake_vr::ControlBlock* get() const { return block_; }

private:
    void open();

    HANDLE mapping_ = nullptr;
    fake_vr::ControlBlock* block_ = nullptr;
};

// The folder, with its trailing separator, of the module that holds this function, so the DLL's
// own folder rather than the host program's; empty when the path has no separator.
// UNCHANGED_REFCOUNT leaves no FreeLibrary owed.
std::wstring ownFolder() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownFolder), &self);
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring folder(path, n);
    size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

void Control::open() {
    // The mapping's name is read from a file beside this DLL, so each installed copy finds the
    // block of the test that placed it there.
    std::wstring nameFile = ownFolder() + fake_vr::kMappingNameFile;
    HANDLE file = CreateFileW(nameFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char name[200] = {};
    DWORD got = 0;
    // At most 199 bytes are read, so the zeroed last byte keeps the name terminated.
    BOOL read = ReadFile(file, name, sizeof name - 1, &got, nullptr);
    CloseHandle(file);
    if (!read) return;
    while (got > 0 && (name[got - 1] == '\n' || name[got - 1] == '\r' || name[got - 1] == ' ')) name[--got] = '\0';
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!mapping_) return;
    void* view = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(fake_vr::ControlBlock));
    auto* block = static_cast<fake_vr::ControlBlock*>(view);
    // Magic and layout must both match, so a block laid out differently is never used; the view is
    // then unmapped and block_ stays null.
    if (block && block->magic == fake_vr::kControlMagic && block->layout == fake_vr::kControlLayout) {
        block_ = block;
    } else if (view) {
        UnmapViewOfFile(view);
    }
}

fake_vr::ControlBlock* control() {
    // A function-local static: the block is opened once, on the first call from any fake, and
    // released at process exit.
    static Control control;
    return control.get();
}

// A compare-exchange whose operands are equal stores nothing; it reads the field atomically with a
// full barrier, for fields another process writes.
LONG read(volatile LONG& field) { return InterlockedCompareExchange(&field, 0, 0); }

// Only the three named methods act; the numbered stubs stand in for the interface's other virtual
// methods and each answers 0.
class FakeSystem final : public vr::IVRSystem_019 {
public:
    // clang-format off
#define FAKE_UNUSED_SLOT(n) \
    uint32_t VR_METHOD slot##n() override { return 0; }
    FAKE_UNUSED_SLOT(00); FAKE_UNUSED_SLOT(01); FAKE_UNUSED_SLOT(02); FAKE_UNUSED_SLOT(03); FAKE_UNUSED_SLOT(04);
    FAKE_UNUSED_SLOT(05); FAKE_UNUSED_SLOT(06); FAKE_UNUSED_SLOT(07); FAKE_UNUSED_SLOT(08); FAKE_UNUSED_SLOT(09);
    FAKE_UNUSED_SLOT(10); FAKE_UNUSED_SLOT(11); FAKE_UNUSED_SLOT(12); FAKE_UNUSED_SLOT(13); FAKE_UNUSED_SLOT(14);
    FAKE_UNUSED_SLOT(15); FAKE_UNUSED_SLOT(16); FAKE_UNUSED_SLOT(17); FAKE_UNUSED_SLOT(18);
    FAKE_UNUSED_SLOT(20); FAKE_UNUSED_SLOT(21); FAKE_UNUSED_SLOT(22); FAKE_UNUSED_SLOT(23); FAKE_UNUSED_SLOT(24);
    FAKE_UNUSED_SLOT(25); FAKE_UNUSED_SLOT(26); FAKE_UNUSED_SLOT(27); FAKE_UNUSED_SLOT(28); FAKE_UNUSED_SLOT(29);
    FAKE_UNUSED_SLOT(31); FAKE_UNUSED_SLOT(32); FAKE_UNUSED_SLOT(33); FAKE_UNUSED_SLOT(34);
    FAKE_UNUSED_SLOT(35); FAKE_UNUSED_SLOT(36); FAKE_UNUSED_SLOT(37); FAKE_UNUSED_SLOT(38); FAKE_UNUSED_SLOT(39);
    FAKE_UNUSED_SLOT(40); FAKE_UNUSED_SLOT(41); FAKE_UNUSED_SLOT(42); FAKE_UNUSED_SLOT(43); FAKE_UNUSED_SLOT(44);
    FAKE_UNUSED_SLOT(46);
#undef FAKE_UNUSED_SLOT
    // clang-format on

    vr::ETrackedControllerRole VR_METHOD
    GetControllerRoleForTrackedDeviceIndex(vr::TrackedDeviceIndex_t index) override {
        fake_vr::ControlBlock* c = control();
        if (!c) return vr::TrackedControllerRole_Invalid;
        countUse(*c);
        // Indexes at or past k_unMaxTrackedDeviceCount are refused before the roles array is read;
        // the count is taken even then.
        if (index >= vr::k_unMaxTrackedDeviceCount) return vr::TrackedControllerRole_Invalid;
        return static_cast<vr::ETrackedControllerRole>(read(c->roles[index]));
    }

    bool VR_METHOD PollNextEvent(vr::VREvent_t* event, uint32_t eventSizeBytes) override {
        fake_vr::ControlBlock* c = control();
        if (!c) return false;
        countUse(*c);
        // Counted before any delay, so a test sees a poll that has started but not finished.
        InterlockedIncrement(&c->pollCalls);
        // A runtime answers in its own time: while a test asks for a slow
        // poll, a client shut down under a running call is seen.
        if (LONG delay = read(c->pollDelayMs)) {
            InterlockedIncrement(&c->callsInProgress);
            Sleep(static_cast<DWORD>(delay));
            InterlockedDecrement(&c->callsInProgress);
        }
        // Records the size the caller passed; the haptics test expects 48.
        InterlockedExchange(&c->lastPollSize, static_cast<LONG>(eventSizeBytes));
        // With no event buffer nothing is taken from the queue.
        if (!event) return false;
        // A ring shared with the test: the test advances eventHead, pollers advance eventTail, and
        // an equal pair means empty. The slot is copied first and then claimed by moving the tail
        // on with a compare-exchange; if another poller moved it first, the copy is dropped and
        // the loop tries again. Indexes only grow, and the slot is the tail modulo kEventCapacity:
        // a tail of kEventCapacity + 1 reads slot 1.
        for (;;) {
            LONG tail = read(c->eventTail);
            if (tail == read(c->eventHead)) return false;
            vr::VREvent_t copy;
            std::memcpy(
                &copy, const_cast<const vr::VREvent_t*>(&c->events[static_cast<ULONG>(tail) % fake_vr::kEventCapacity]),
                sizeof copy);
            if (InterlockedCompareExchange(&c->eventTail, tail + 1, tail) != tail) continue;  // another poller took it
            // Copies no more than the caller's size, so a smaller event buffer is not written past
            // its end.
            std::memcpy(event, &copy, eventSizeBytes < sizeof copy ? eventSizeBytes : sizeof copy);
            return true;
        }
    }

    void VR_METHOD AcknowledgeQuit_Exiting() override {
        fake_vr::ControlBlock* c = control();
        if (!c) return;
        countUse(*c);
        InterlockedIncrement(&c->acknowledgeQuitCalls);
        // From here on countUse counts every call in callsAfterQuit, until a successful Init
        // clears the flag.
        InterlockedExchange(&c->quitAcknowledged, 1);
    }

private:
    // Calls outside a session, and calls after the process said it leaves.
    static void countUse(fake_vr::ControlBlock& c) {
        // sessionActive is set by a successful Init and cleared by Cleanup.
        if (read(c.sessionActive) == 0) InterlockedIncrement(&c.callsOutsideSession);
        if (read(c.quitAcknowledged) != 0) InterlockedIncrement(&c.callsAfterQuit);
    }
};

FakeSystem fakeSystem;

// The application list, under the block's spin lock.
class ApplicationsLock {
public:
    // Spins with Sleep(0) until it swaps the shared word from 0 to 1. Not reentrant: taking it
    // twice on one thread never returns, so each method below takes it once and calls findByKey
    // inside it.
    explicit ApplicationsLock(fake_vr::ControlBlock& c) : c_(c) {
        while (InterlockedCompareExchange(&c_.applicationsLock, 1, 0) != 0) Sleep(0);
    }
    ~ApplicationsLock() { InterlockedExchange(&c_.applicationsLock, 0); }
    ApplicationsLock(const ApplicationsLock&) = delete;
    ApplicationsLock& operator=(const ApplicationsLock&) = delete;

private:
    fake_vr::ControlBlock& c_;
};

template <size_t N>
void copyText(char (&to)[N], const std::string& from) {
    // Truncates to N - 1 bytes and always terminates: N = 4 and "abcdef" give "abc".
    size_t n = from.size() < N - 1 ? from.size() : N - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Null for a null key; only used entries are searched, and the key comparison is case-sensitive.
// Callers hold ApplicationsLock.
fake_vr::FakeApplication* findByKey(fake_vr::ControlBlock& c, const char* key) {
    if (!key) return nullptr;
    for (fake_vr::FakeApplication& app : c.applications)
        if (app.used && std::strcmp(app.key, key) == 0) return &app;
    return nullptr;
}

// The string value of `"name": "..."` in a manifest (no escapes but \\ and \").
std::string jsonString(const std::string& text, const char* name) {
    std::string quoted = std::string("\"") + name + "\"";
    size_t at = text.find(quoted);
    if (at == std::string::npos) return {};
    at = text.find('"', text.find(':', at + quoted.size()));
    if (at == std::string::npos) return {};
    std::string value;
    for (size_t i = at + 1; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
    }
    return value;
}

bool readManifest(const char* path, std::string& text) {
    wchar_t wide[MAX_PATH] = {};
    // The UTF-8 path is converted to UTF-16; a null path or a failed conversion fails as a missing
    // manifest.
    if (!path || !MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, MAX_PATH)) return false;
    HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[8192];
    DWORD got = 0;
    // One read of at most 8192 bytes: a longer manifest is cut off. A failed read leaves text
    // empty and returns false.
    BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    text.assign(buffer, ok ? got : 0);
    return ok != FALSE;
}

// As the runtime: a manifest is JSON without a byte order mark, whose one
// application has a key and a launch type; the working directory is the
// manifest's folder.
class FakeApplications final : public vr::IVRApplications {
public:
    // Chooses which of slot29 and slot30 reports the scene's process.
    explicit FakeApplications(bool sceneInSlot29) : sceneInSlot29_(sceneInSlot29) {}

    vr::EVRApplicationError VR_METHOD AddApplicationManifest(const char* path, bool) override {
        fake_vr::ControlBlock* c = control();
        if (!c) return vr::VRApplicationError_NoManifest;
        // Counted before any check, so failing calls are counted too.
        InterlockedIncrement(&c->addManifestCalls);
        std::string text;
        if (!readManifest(path, text)) return vr::VRApplicationError_NoManifest;
        const std::string key = jsonString(text, "app_key");
        // A leading UTF-8 byte order mark, an empty or too long app_key, or an empty launch_type
        // each make the manifest invalid.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0 || key.empty() || key.size() >= vr::k_unMaxApplicationKeyLength ||
            jsonString(text, "launch_type").empty())
            return vr::VRApplicationError_InvalidManifest;
        std::string folder(path);
        // Everything before the last separator: "C:\app\m.vrmanifest" gives "C:\app". A path with
        // no separator is kept whole.
        folder = folder.substr(0, folder.find_last_of("\\/"));
        ApplicationsLock lock(*c);
        fake_vr::FakeApplication* app = findByKey(*c, key.c_str());
        // The same key from another manifest path, compared without case, is refused; the same
        // path again refreshes its entry in place.
        if (app && _stricmp(app->manifestPath, path) != 0) return vr::VRApplicationError_AppKeyAlreadyExists;
        // The first free entry is taken only when the key is new; a full table makes the manifest
        // invalid.
        for (fake_vr::FakeApplication& free : c->applications)
            if (!app && !free.used) app = &free;
        if (!app) return vr::VRApplicationError_InvalidManifest;
        app->used = 1;
        copyText(app->key, key);
        copyText(app->name, jsonString(text, "name"));
        copyText(app->workingDirectory, folder);
        copyText(app->manifestPath, path);
        return vr::VRApplicationError_None;
    }

    vr::EVRApplicationError VR_METHOD RemoveApplicationManifest(const char* path) override {
        fake_vr::ControlBlock* c = control();
        if (!c || !path) return vr::VRApplicationError_NoManifest;
        InterlockedIncrement(&c->removeManifestCalls);
        ApplicationsLock lock(*c);
        for (fake_vr::FakeApplication& app : c->applications) {
            // Matching is by manifest path alone, without case; the whole entry is zeroed,
            // auto-launch and process id included.
            if (app.used && app.manifestPath[0] && _stricmp(app.manifestPath, path) == 0) {
                std::memset(&app, 0, sizeof app);
                return vr::VRApplicationError_None;
            }
        }
        return vr::VRApplicationError_NoManifest;
    }

    bool VR_METHOD IsApplicationInstalled(const char* key) override {
        fake_vr::ControlBlock* c = control();
        if (!c) return false;
        ApplicationsLock lock(*c);
        return findByKey(*c, key) != nullptr;
    }

    vr::EVRApplicationError VR_METHOD GetApplicationKeyByProcessId(uint32_t pid, char* buffer,
                                                                   uint32_t length) override {
        fake_vr::ControlBlock* c = control();
        // Process id 0 never matches an application.
        if (!c || pid == 0) return vr::VRApplicationError_UnknownApplication;
        ApplicationsLock lock(*c);
        for (const fake_vr::FakeApplication& app : c->applications) {
            if (!app.used || static_cast<uint32_t>(app.processId) != pid) continue;
            // The buffer must hold the key and its terminator: a 13-character key needs a length
            // of 14.
            if (!buffer || std::strlen(app.key) + 1 > length) return vr::VRApplicationError_BufferTooSmall;
            std::strcpy(buffer, app.key);
            return vr::VRApplicationError_None;
        }
        return vr::VRApplicationError_UnknownApplication;
    }

    uint32_t VR_METHOD GetApplicationPropertyString(const char* key, vr::EVRApplicationProperty property, char* buffer,
                                                    uint32_t length, vr::EVRApplicationError* error) override {
        fake_vr::ControlBlock* c = control();
        auto fail = [&](vr::EVRApplicationError code) {
            if (error) *error = code;
            if (buffer && length) buffer[0] = '\0';
        };
        if (!c) return fail(vr::VRApplicationError_UnknownApplication), 0;
        ApplicationsLock lock(*c);
        const fake_vr::FakeApplication* app = findByKey(*c, key);
        if (!app) return fail(vr::VRApplicationError_UnknownApplication), 0;
        // Any property other than name and working directory reads as an empty string, for which 1
        // byte is needed.
        const char* value = property == vr::VRApplicationProperty_Name_String               ? app->name
                            : property == vr::VRApplicationProperty_WorkingDirectory_String ? app->workingDirectory
                                                                                            : "";
        const uint32_t needed = static_cast<uint32_t>(std::strlen(value)) + 1;
        // The size needed, terminator included, is returned even when the buffer is too small, so
        // a caller can size a second call; fail also empties any buffer given.
        if (!buffer || needed > length) return fail(vr::VRApplicationError_BufferTooSmall), needed;
        std::memcpy(buffer, value, needed);
        if (error) *error = vr::VRApplicationError_None;
        return needed;
    }

    vr::EVRApplicationError VR_METHOD SetApplicationAutoLaunch(const char* key, bool on) override {
        fake_vr::ControlBlock* c = control();
        if (!c) return vr::VRApplicationError_UnknownApplication;
        // Counted before the key is looked up, so calls for unknown keys count too.
        InterlockedIncrement(&c->setAutoLaunchCalls);
        ApplicationsLock lock(*c);
        fake_vr::FakeApplication* app = findByKey(*c, key);
        if (!app) return vr::VRApplicationError_UnknownApplication;
        app->autoLaunch = on ? 1 : 0;
        return vr::VRApplicationError_None;
    }

    bool VR_METHOD GetApplicationAutoLaunch(const char* key) override {
        fake_vr::ControlBlock* c = control();
        if (!c) return false;
        ApplicationsLock lock(*c);
        const fake_vr::FakeApplication* app = findByKey(*c, key);
        return app && app->autoLaunch != 0;
    }

    // clang-format off
#define FAKE_UNUSED_SLOT(n) \
    uint32_t VR_METHOD slot##n() override { return 0; }
    FAKE_UNUSED_SLOT(03); FAKE_UNUSED_SLOT(04); FAKE_UNUSED_SLOT(06); FAKE_UNUSED_SLOT(07); FAKE_UNUSED_SLOT(08);
    FAKE_UNUSED_SLOT(09); FAKE_UNUSED_SLOT(10); FAKE_UNUSED_SLOT(11); FAKE_UNUSED_SLOT(12); FAKE_UNUSED_SLOT(13);
    FAKE_UNUSED_SLOT(15); FAKE_UNUSED_SLOT(16); FAKE_UNUSED_SLOT(19); FAKE_UNUSED_SLOT(20); FAKE_UNUSED_SLOT(21);
    FAKE_UNUSED_SLOT(22); FAKE_UNUSED_SLOT(23); FAKE_UNUSED_SLOT(24); FAKE_UNUSED_SLOT(25); FAKE_UNUSED_SLOT(26);
    FAKE_UNUSED_SLOT(27); FAKE_UNUSED_SLOT(28);
#undef FAKE_UNUSED_SLOT
    // clang-format on

    // The scene's process in the slot of this version; the other slot
    // answers a value no process has, so a client calling the wrong slot
    // finds no game.
    uint32_t VR_METHOD slot29() override { return sceneInSlot29_ ? sceneProcess() : 0xDEADu; }
    // Swapped by sceneInSlot29_: each instance reports the scene's process in only one of slot29
    // and slot30.
    uint32_t VR_METHOD slot30() override { return sceneInSlot29_ ? 0xDEADu : sceneProcess(); }

private:
    // Counts each read; without a block it answers 0.
    static uint32_t sceneProcess() {
        fake_vr::ControlBlock* c = control();
        if (!c) return 0;
        InterlockedIncrement(&c->sceneProcessIdCalls);
        return static_cast<uint32_t>(read(c->sceneProcessId));
    }

    bool sceneInSlot29_;
};

// Version 007 reports the scene in slot29, versions 006 and 008 in slot30.
FakeApplications fakeApplications006{false};
FakeApplications fakeApplications007{true};
FakeApplications fakeApplications008{false};

// The applications object for `version` when the test lets the fake serve it.
vr::IVRApplications* applicationsFor(const char* version) {
    fake_vr::ControlBlock* c = control();
    if (!c || !version) return nullptr;
    // A bit set the test writes: a version name is served only when its bit is set, and the
    // version handed out is recorded as its number. Unknown names and cleared bits give null.
    const LONG served = read(c->applicationsVersions);
    struct Entry {
        const char* name;
        LONG bit;
        LONG number;
        FakeApplications* object;
    };
    const Entry entries[] = {{"IVRApplications_006", fake_vr::kServes006, 6, &fakeApplications006},
                             {"IVRApplications_007", fake_vr::kServes007, 7, &fakeApplications007},
                             {"IVRApplications_008", fake_vr::kServes008, 8, &fakeApplications008}};
    for (const Entry& entry : entries) {
        if (std::strcmp(version, entry.name) != 0 || !(served & entry.bit)) continue;
        InterlockedExchange(&c->lastApplicationsVersion, entry.number);
        return entry.object;
    }
    return nullptr;
}

class FakeCore final : public vr::IVRClientCore_003 {
public:
    vr::EVRInitError VR_METHOD Init(vr::EVRApplicationType applicationType, const char*) override {
        fake_vr::ControlBlock* c = control();
        if (!c) return vr::VRInitError_Unknown;
        // The call and its application type are recorded before the failure check, so failed calls
        // count too.
        InterlockedIncrement(&c->initCalls);
        InterlockedExchange(&c->lastApplicationType, applicationType);
        // initFailuresLeft above zero fails that many calls, one per call, below zero fails every
        // call, and zero lets Init succeed. The compare-exchange makes concurrent calls each use
        // up exactly one failure: 3 fails calls one to three, and the fourth succeeds.
        for (;;) {
            LONG left = read(c->initFailuresLeft);
            if (left == 0) break;
            if (left < 0 || InterlockedCompareExchange(&c->initFailuresLeft, left - 1, left) == left) {
                return static_cast<vr::EVRInitError>(read(c->initError));
            }
        }
        // A successful Init opens the session and clears an earlier quit acknowledgement.
        InterlockedExchange(&c->sessionActive, 1);
        InterlockedExchange(&c->quitAcknowledged, 0);
        return vr::VRInitError_None;
    }

    void VR_METHOD Cleanup() override {
        if (fake_vr::ControlBlock* c = control()) {
            InterlockedIncrement(&c->cleanupCalls);
            // A Cleanup made while a slow poll sleeps is counted separately.
            if (read(c->callsInProgress) != 0) InterlockedIncrement(&c->cleanupsDuringCalls);
            InterlockedExchange(&c->sessionActive, 0);
        }
    }

    // Valid for the exact IVRSystem version, or for an applications version the test serves.
    vr::EVRInitError VR_METHOD IsInterfaceVersionValid(const char* version) override {
        return served(version) || applicationsFor(version) ? vr::VRInitError_None
                                                           : vr::VRInitError_Init_InterfaceNotFound;
    }

    void* VR_METHOD GetGenericInterface(const char* version, vr::EVRInitError* error) override {
        void* object = served(version) ? static_cast<vr::IVRSystem_019*>(&fakeSystem) : nullptr;
        if (!object) object = applicationsFor(version);
        if (error) *error = object ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
        return object;
    }

    bool VR_METHOD BIsHmdPresent() override {
        fake_vr::ControlBlock* c = control();
        if (!c) return false;
        InterlockedIncrement(&c->hmdPresentCalls);
        return read(c->hmdPresent) != 0;
    }

    // The client library words errors itself when the runtime has no text.
    const char* VR_METHOD GetEnglishStringForHmdError(vr::EVRInitError) override { return nullptr; }
    const char* VR_METHOD GetIDForVRInitError(vr::EVRInitError) override { return nullptr; }

private:
    // An exact, case-sensitive match against IVRSystem_Version.
    static bool served(const char* version) { return version && std::strcmp(version, vr::IVRSystem_Version) == 0; }
};

FakeCore fakeCore;

}  // namespace

// Every call is counted. The core is served only for the exact IVRClientCore version name and only
// when the test has not set kFactoryReturnsNull; without a control block it is still served, and
// its Init then fails with VRInitError_Unknown. returnCode is written only when nothing is served.
extern "C" __declspec(dllexport) void* __cdecl VRClientCoreFactory(const char* interfaceName, int* returnCode) {
    fake_vr::ControlBlock* c = control();
    if (c) InterlockedIncrement(&c->factoryCalls);
    bool serves = interfaceName && std::strcmp(interfaceName, vr::IVRClientCore_Version) == 0 &&
                  !(c && read(c->factoryMode) == fake_vr::kFactoryReturnsNull);
    if (serves) return static_cast<vr::IVRClientCore_003*>(&fakeCore);
    if (returnCode) *returnCode = vr::VRInitError_Init_InterfaceNotFound;
    return nullptr;
}
