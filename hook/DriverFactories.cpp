#include "DriverFactories.h"

#include "DriverPaths.h"
#include "FileHooks.h"
#include "HookLog.h"
#include "HookState.h"
#include "MinHook.h"
#include "shared/Win32Kit.h"

#include <psapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace factories {
namespace {

struct DriverContext {
    HMODULE driverModule = nullptr;
    int slot = -1;
    void* target = nullptr;
    HmdDriverFactoryFn trampoline = nullptr;
    std::string logPath;
};

struct Registry {
    SRWLOCK lock = SRWLOCK_INIT;
    std::map<HMODULE, std::unique_ptr<DriverContext>> contexts;
    // The references our early loads hold, per module, until the server
    // has loaded that driver itself.
    std::map<HMODULE, int> earlyReferences;
    // Drivers the server loaded while an early load of the same driver was
    // on its way: that load's reference goes back at once.
    std::vector<HMODULE> loadedByServer;
    std::array<std::atomic<HMODULE>, kFactorySlots> slotModules{};
    int nextSlot = 0;
    // Slots of drivers the server unloaded, for the next tracking driver.
    std::vector<int> freeSlots;
    // Contexts of unloaded drivers are kept: a factory call can never find
    // its context gone under it.
    std::vector<std::unique_ptr<DriverContext>> retired;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

struct SplitPath {
    std::wstring drive, directory, name;
};

SplitPath splitPath(const wchar_t* path) {
    wchar_t drive[_MAX_DRIVE] = L"", directory[_MAX_DIR] = L"", name[_MAX_FNAME] = L"", extension[_MAX_EXT] = L"";
    _wsplitpath_s(path, drive, _MAX_DRIVE, directory, _MAX_DIR, name, _MAX_FNAME, extension, _MAX_EXT);
    return {drive, directory, name};
}

std::wstring moduleFileName(HMODULE module) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(module, path, MAX_PATH);
    return path;
}

// Every sub-folder's entries, "." and ".." and hidden dot-folders left out.
template <typename Visit>
void forEachEntry(const std::wstring& pattern, Visit visit) {
    WIN32_FIND_DATAW entry;
    const kit::UniqueFindHandle search(FindFirstFileW(pattern.c_str(), &entry));
    if (!search) return;
    do {
        if (entry.cFileName[0] != L'.') visit(entry);
    } while (FindNextFileW(search.get(), &entry));
}

// The path registry is UTF-8; its folders are widened as such (a plain
// byte-per-character widening would break any non-ASCII folder name), and
// only text that is not UTF-8 is read a byte a character.
std::wstring registryPath(const std::string& text) {
    const std::wstring wide = kit::wideFromStrictUtf8(text);
    return wide.empty() ? kit::wideFromLatin1(text) : wide;
}

std::string readWholeFile(const std::wstring& path) {
    std::string content;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return content;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, got);
    std::fclose(file);
    return content;
}

// The shell is looked up on the start thread, not imported: an import
// would load it (and the windowing libraries it needs) with the library,
// under the loader lock of the server's start.
std::wstring localAppData() {
    using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    const kit::UniqueModule shell(LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    const auto getFolderPath = shell ? reinterpret_cast<GetFolderPathFn>(
                                           reinterpret_cast<void*>(GetProcAddress(shell.get(), "SHGetFolderPathW")))
                                     : nullptr;
    wchar_t appData[MAX_PATH] = L"";
    const bool found = getFolderPath &&
                       SUCCEEDED(getFolderPath(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData));
    return found ? appData : std::wstring();
}

std::string pathRegistryText() {
    const std::wstring appData = localAppData();
    return appData.empty() ? std::string() : readWholeFile(appData + L"\\openvr\\openvrpaths.vrpath");
}

// The runtime's settings (steamvr.vrsettings in its config folder), read
// once per early load; written by the start thread only.
std::string& runtimeSettings() {
    static std::string text;
    return text;
}

void readRuntimeSettings() {
    const std::string config = drivers::firstConfigFolder(pathRegistryText());
    runtimeSettings() = config.empty() ? std::string() : readWholeFile(registryPath(config) + L"\\steamvr.vrsettings");
}

void loadExternalDrivers() {
    std::istringstream document(pathRegistryText());
    for (const std::string& utf8Folder : drivers::externalDriverFolders(document)) {
        const std::wstring folder = registryPath(utf8Folder);
        forEachEntry(folder + L"\\bin\\win64\\*.dll", [&](const WIN32_FIND_DATAW& entry) {
            const std::wstring name = drivers::driverNameFromLibraryEntry(entry.cFileName);
            if (!name.empty()) loadDriverLibrary(folder, name);
        });
    }
}

// The thread making the early loads, while it makes one: its loads are
// ours, every other thread's are the server's (or another driver's).
std::atomic<DWORD> earlyLoadThread{0};

bool isDriverLibraryName(const wchar_t* path) {
    if (path == nullptr) return false;
    const wchar_t* name = path;
    for (const wchar_t* at = path; *at; ++at)
        if (*at == L'\\' || *at == L'/') name = at + 1;
    return _wcsnicmp(name, L"driver_", 7) == 0;
}

// Gives back what our early loads of `module` hold, once the server holds a
// reference of its own: the driver then lives exactly as long as the
// server keeps it, as it would without this library.
void releaseEarlyReferences(HMODULE module, const wchar_t* path) {
    Registry& r = registry();
    int references = 0;
    {
        kit::ExclusiveLock lock(r.lock);
        auto found = r.earlyReferences.find(module);
        if (found == r.earlyReferences.end()) {
            // Remembered in case an early load of this driver is under way.
            if (isDriverLibraryName(path) &&
                std::find(r.loadedByServer.begin(), r.loadedByServer.end(), module) == r.loadedByServer.end())
                r.loadedByServer.push_back(module);
            return;
        }
        references = found->second;
        r.earlyReferences.erase(found);
    }
    for (int i = 0; i < references; ++i) FreeLibrary(module);
    hooklog::logLine(1, "%ls loaded by the server: the early load's reference released", path);
}

using LoadLibraryExWFn = HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD);
LoadLibraryExWFn realLoadLibraryExW = nullptr;

// Every load by name ends here (the narrow and short forms call it too).
HMODULE WINAPI detourLoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags) {
    HMODULE module = realLoadLibraryExW(path, file, flags);
    const DWORD asData = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
    if (module != nullptr && (flags & asData) == 0 && earlyLoadThread.load() != GetCurrentThreadId()) {
        const DWORD error = GetLastError();
        releaseEarlyReferences(module, path);
        SetLastError(error);
    }
    return module;
}

void* callDriverFactory(int slot, const char* interfaceName, int* returnCode);

template <int Slot>
void* replacementFactory(const char* interfaceName, int* returnCode) {
    return callDriverFactory(Slot, interfaceName, returnCode);
}

template <int... Slots>
constexpr std::array<HmdDriverFactoryFn, sizeof...(Slots)> makeSlots(std::integer_sequence<int, Slots...>) {
    return {&replacementFactory<Slots>...};
}

constexpr auto kReplacementFactories = makeSlots(std::make_integer_sequence<int, kFactorySlots>{});

void* callDriverFactory(int slot, const char* interfaceName, int* returnCode) {
    Registry& r = registry();
    HMODULE module = r.slotModules[size_t(slot)].load();
    DriverContext* context = nullptr;
    {
        kit::ExclusiveLock lock(r.lock);
        auto found = r.contexts.find(module);
        if (found != r.contexts.end()) context = found->second.get();
    }
    if (context == nullptr) return nullptr;  // a slot is filled before its hook is enabled

    const SplitPath file = splitPath(moduleFileName(module).c_str());
    char path[MAX_PATH + 64];
    std::snprintf(path, sizeof path, "c:\\log\\%ls-%s.html", file.name.c_str(),
                  hooklog::localTimeText(hooklog::kLogFileTimeFormat).c_str());
    {
        kit::ExclusiveLock lock(r.lock);
        context->logPath = path;
    }
    hooklog::setLogFlags(hooklog::LOG_FILE | hooklog::LOG_HTML | hooklog::LOG_LEVEL_PREFIX | hooklog::LOG_INDENT |
                         hooklog::LOG_ELAPSED);
    hooklog::setLogMaxLevel(5);
    hooklog::openLog(path);
    hooklog::setLogColor(hooklog::GreenYellow);
    hooklog::logLine(1, "Talonix hook library initialised");
    hooklog::setLogColor(hooklog::White);
    hooklog::logLine(1, "HmdDriverFactory %s", interfaceName ? interfaceName : "(null)");
    return context->trampoline(interfaceName, returnCode);
}

std::vector<HMODULE> processModules() {
    std::vector<HMODULE> modules(256);
    for (;;) {
        DWORD needed = 0;
        const DWORD bytes = DWORD(modules.size() * sizeof(HMODULE));
        if (!K32EnumProcessModules(GetCurrentProcess(), modules.data(), bytes, &needed)) return {};
        if (needed <= bytes) {
            modules.resize(needed / sizeof(HMODULE));
            return modules;
        }
        modules.resize(needed / sizeof(HMODULE) + 16);  // more were loaded meanwhile
    }
}

// A factory hook that could not be made: logged by the engine's status
// name, shown to the companion, and the server goes on without it.
void refuseFactoryHook(const char* step, MH_STATUS status, const std::wstring& fileName) {
    hookState().addProblem(kFactoryHookFailed);
    hooklog::setLogColor(hooklog::Red);
    hooklog::logLine(1, "%s HmdDriverFactory failed: %s (%ls); the driver runs unhooked", step,
                     MH_StatusToString(status), fileName.c_str());
    hooklog::setLogColor(hooklog::White);
}

void hookOneModule(HMODULE module) {
    Registry& r = registry();
    void* target = reinterpret_cast<void*>(GetProcAddress(module, "HmdDriverFactory"));
    if (target == nullptr) return;
    const std::wstring fileName = moduleFileName(module);
    if (splitPath(fileName.c_str()).name != kTrackingDriverName) return;
    // The slot and the context are reserved at once: the start thread and a
    // load on another thread may both come here.
    auto context = std::make_unique<DriverContext>();
    context->driverModule = module;
    context->target = target;
    DriverContext* placed = nullptr;
    int slot;
    {
        kit::ExclusiveLock lock(r.lock);
        if (r.contexts.count(module)) return;
        if (!r.freeSlots.empty()) {
            slot = r.freeSlots.back();
            r.freeSlots.pop_back();
        } else if (r.nextSlot < kFactorySlots) {
            slot = r.nextSlot++;
        } else {
            return;
        }
        context->slot = slot;
        placed = r.contexts.emplace(module, std::move(context)).first->second.get();
    }
    const unsigned moduleBits = unsigned(reinterpret_cast<uintptr_t>(module));
    hooklog::setLogColor(hooklog::Yellow);
    hooklog::logLine(1, "dll found : %ls (%08x)", fileName.c_str(), moduleBits);

    auto forget = [&] {
        kit::ExclusiveLock lock(r.lock);
        r.contexts.erase(module);
        r.slotModules[size_t(slot)].store(nullptr);
    };
    const MH_STATUS created = MH_CreateHook(target, reinterpret_cast<void*>(kReplacementFactories[size_t(slot)]),
                                            reinterpret_cast<void**>(&placed->trampoline));
    if (created != MH_OK) {
        forget();
        if (created == MH_ERROR_ALREADY_CREATED) return;
        return refuseFactoryHook("MH_CreateHook", created, fileName);
    }
    // The slot names its module before the first call can come.
    r.slotModules[size_t(slot)].store(module);
    const MH_STATUS enabled = MH_EnableHook(target);
    if (enabled != MH_OK) {
        // Rolled back whole: no hook, no context left half-made (the slot
        // stays unused).
        MH_RemoveHook(target);
        forget();
        return refuseFactoryHook("MH_EnableHook", enabled, fileName);
    }
    hookState().trackingDriversHooked.fetch_add(1);
    filehooks::installFileHooks(module);
    hooklog::setLogColor(hooklog::LightPink);
    hooklog::logLine(1, "HmdDriverFactory Dll hooked : %ls (%08x)", fileName.c_str(), moduleBits);
}

// The server unloads a driver whose start failed. Told before its code is
// unmapped, the library takes its hook out while the bytes are still there
// to put back; a later load of the driver is hooked afresh.
void forgetUnloadedModule(HMODULE module) {
    Registry& r = registry();
    DriverContext* context = nullptr;
    {
        kit::ExclusiveLock lock(r.lock);
        auto found = r.contexts.find(module);
        if (found == r.contexts.end()) return;
        context = found->second.get();
        r.retired.push_back(std::move(found->second));
        r.contexts.erase(found);
    }
    const MH_STATUS removed = MH_RemoveHook(context->target);
    r.slotModules[size_t(context->slot)].store(nullptr);
    {
        kit::ExclusiveLock lock(r.lock);
        r.freeSlots.push_back(context->slot);
    }
    hooklog::logLine(1, "HmdDriverFactory unhooked, the server unloads its driver (%08x): %s",
                     unsigned(reinterpret_cast<uintptr_t>(module)), MH_StatusToString(removed));
}

// From here on a load of an early-loaded driver by anyone else gives our
// reference back. Without the hook the early references stay, as they
// always did.
void watchServerLoads() {
    // The system library's own entry: its short forms call it directly, past
    // any export of kernel32 that forwards to it.
    HMODULE system = GetModuleHandleW(L"kernelbase.dll");
    if (system == nullptr) system = GetModuleHandleW(L"kernel32.dll");
    void* target = reinterpret_cast<void*>(GetProcAddress(system, "LoadLibraryExW"));
    const MH_STATUS created = MH_CreateHook(target, reinterpret_cast<void*>(&detourLoadLibraryExW),
                                            reinterpret_cast<void**>(&realLoadLibraryExW));
    MH_STATUS status = created;
    if (created == MH_OK) {
        status = MH_EnableHook(target);
        if (status != MH_OK) MH_RemoveHook(target);
    }
    if (status != MH_OK && created != MH_ERROR_ALREADY_CREATED)
        hooklog::logLine(1, "LoadLibraryExW %s failed: %s; early-loaded drivers stay loaded",
                         created == MH_OK ? "MH_EnableHook" : "MH_CreateHook", MH_StatusToString(status));
}

}  // namespace

void createDriverRegistry() { registry(); }

void loadDriverLibrary(const std::wstring& folder, const std::wstring& name) {
    if (drivers::turnedOff(name, runtimeSettings(), readWholeFile(folder + L"\\" + drivers::kDriverDefaultsFile))) {
        hooklog::setLogColor(hooklog::Yellow);
        hooklog::logLine(1, "driver_%ls is turned off in the VR runtime's settings: not loaded early", name.c_str());
        hooklog::setLogColor(hooklog::White);
        return;
    }
    // The driver's own folder is searched for the libraries it needs, and
    // the process's current directory (the server's) is never touched.
    const std::wstring path = folder + L"\\bin\\win64\\driver_" + name + L".dll";
    // A driver the server has loaded already needs no early load (and the
    // loader's notification has hooked it if it is the tracking driver).
    if (GetModuleHandleW(path.c_str()) != nullptr) return;
    earlyLoadThread.store(GetCurrentThreadId());
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    earlyLoadThread.store(0);
    if (module == nullptr) return;
    Registry& r = registry();
    bool serverLoadedMeanwhile = false;
    {
        kit::ExclusiveLock lock(r.lock);
        serverLoadedMeanwhile =
            std::find(r.loadedByServer.begin(), r.loadedByServer.end(), module) != r.loadedByServer.end();
        if (!serverLoadedMeanwhile) ++r.earlyReferences[module];
    }
    if (serverLoadedMeanwhile) FreeLibrary(module);
}

void preloadDrivers(HMODULE ownModule) {
    watchServerLoads();
    readRuntimeSettings();
    const SplitPath own = splitPath(moduleFileName(ownModule).c_str());
    const std::wstring name = drivers::ownDriverName(own.name);
    const std::wstring folder = own.drive + drivers::driversFolder(own.directory, name);
    forEachEntry(folder + L"*.*", [&](const WIN32_FIND_DATAW& entry) {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            loadDriverLibrary(folder + entry.cFileName, entry.cFileName);
    });
    loadExternalDrivers();
}

void hookDriverFactories() {
    for (HMODULE module : processModules()) hookOneModule(module);
}

namespace {

// The loader's notification of a module load (the system's own layout).
struct LoaderNotification {
    ULONG flags;
    const void* fullName;
    const void* baseName;
    void* base;
    ULONG imageSize;
};
constexpr ULONG kModuleLoaded = 1;
constexpr ULONG kModuleUnloaded = 2;
using LoaderCallback = VOID(CALLBACK*)(ULONG reason, const LoaderNotification* data, void* context);
using RegisterFn = LONG(NTAPI*)(ULONG flags, LoaderCallback callback, void* context, void** cookie);
using UnregisterFn = LONG(NTAPI*)(void* cookie);

void* notificationCookie = nullptr;

// Called by the loader for every module the process loads, before anyone
// can call into it: the tracking driver is hooked whoever loads it.
VOID CALLBACK onModuleLoaded(ULONG reason, const LoaderNotification* data, void*) {
    if (data == nullptr) return;
    if (reason == kModuleLoaded) hookOneModule(static_cast<HMODULE>(data->base));
    if (reason == kModuleUnloaded) forgetUnloadedModule(static_cast<HMODULE>(data->base));
}

template <typename Function>
Function ntdllFunction(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

}  // namespace

void watchDriverLoads() {
    const auto registerNotification = ntdllFunction<RegisterFn>("LdrRegisterDllNotification");
    if (registerNotification == nullptr ||
        registerNotification(0, &onModuleLoaded, nullptr, &notificationCookie) != 0) {
        notificationCookie = nullptr;
        hooklog::logLine(1, "No loader notifications: the tracking driver is hooked when loaded early");
    }
}

void stopWatchingDriverLoads() {
    const auto unregisterNotification = ntdllFunction<UnregisterFn>("LdrUnregisterDllNotification");
    if (notificationCookie != nullptr && unregisterNotification != nullptr) unregisterNotification(notificationCookie);
    notificationCookie = nullptr;
}

}  // namespace factories
