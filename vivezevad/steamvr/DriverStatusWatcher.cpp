/*
 * Runs the driver-status looks. Each look reads the driver's mirror and hook-status sections and
 * the companion's published record. When no mirror exists, it also reads the VR runtime's settings
 * file, found through the path registry. The Tracker turns each look into a state and a possible
 * republish request. The constructor makes one look on the calling thread, then starts a detached
 * thread that waits on the stop event for whatever interval the last look returned. State changes
 * go to an atomic, the log and the notifier. Both runtime files are re-read only when their
 * timestamp, size or presence changes.
 */
#include "DriverStatusWatcher.h"
#include "shared/Win32Kit.h"

#include <shlobj.h>

#include <string>

#include "../common/Log.h"
#include "../common/SystemText.h"
#include "SteamDriverInterface.h"
#include "shared/SharedMemory.h"

namespace {

// The runtime's files are small; anything larger is not theirs to believe.
constexpr ULONGLONG kMostRuntimeFileBytes = 4u << 20;
constexpr wchar_t kRuntimeSettingsFile[] = L"steamvr.vrsettings";

// The whole file, read without keeping the runtime from writing, renaming
// or deleting it meanwhile; empty when it cannot be read or is too large.
std::string readRuntimeFile(const std::wstring& path) {
    std::string content;
    // The sharing flags let the runtime write, rename or delete the file while it is open here.
    const kit::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return content;
    LARGE_INTEGER size{};
    // A failed size query, an empty file or one over 4 MiB all return empty text, which the
    // parsers treat as no information.
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
        static_cast<ULONGLONG>(size.QuadPart) <= kMostRuntimeFileBytes) {
        content.resize(static_cast<size_t>(size.QuadPart));
        size_t have = 0;
        DWORD got = 0;
        // ReadFile may return fewer bytes than asked, so the loop continues. It stops on failure
        // or on zero bytes, for example when the file shrank, and the resize then keeps only what
        // was read.
        while (have < content.size() &&
               ReadFile(file.get(), content.data() + have, static_cast<DWORD>(content.size() - have), &got, nullptr) &&
               got > 0)
            have += got;
        content.resize(have);
    }
    return content;
}

const char* onOff(uint8_t enabled) { return enabled ? "on" : "off"; }

void logState(driver_status::State state, const std::wstring& settingsPath,
              const driver_status::RuntimeDriverSwitch& runtimeSwitch_) {
    using driver_status::State;
    switch (state) {
        case State::NotRunning:
            logLine("VR driver : not running\n");
            break;
        case State::Applied:
            logLine("VR driver : running, settings applied\n");
            break;
        case State::Applying:
            logLine("VR driver : running, applying settings\n");
            break;
        case State::Unhooked:
            logLine("VR driver : running, but the tracking driver could not be hooked (the driver's log says why)\n");
            break;
        case State::TurnedOff:
            // When both keys turn the driver off, the safe-mode key is the one named.
            logLineW(L"VR driver : turned off by the VR runtime (%ls in the section driver_talonix_hook of %ls)\n",
                     runtimeSwitch_.blockedBySafeMode ? L"\"blocked_by_safe_mode\": true" : L"\"enable\": false",
                     settingsPath.c_str());
            break;
        case State::Unknown:
            break;
    }
}

}  // namespace

std::wstring runtimePathRegistryFile() {
    wchar_t folder[MAX_PATH] = L"";
    // An empty result leaves the path registry permanently absent, because WatchedFile::changed
    // treats an empty path as missing.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
    return std::wstring(folder) + L"\\openvr\\openvrpaths.vrpath";
}

DriverStatusWatcher& driverStatusWatcher() { return ProcessWide<DriverStatusWatcher>::get(); }

DriverStatusWatcher* existingDriverStatusWatcher() { return ProcessWide<DriverStatusWatcher>::existing(); }

DriverStatusWatcher::DriverStatusWatcher() {
    // Manual reset: once stop sets it, every later wait returns at once.
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pathRegistry_.path = runtimePathRegistryFile();
    // The page shows a state from the start; the thread looks again a period later.
    checkOnce();
    if (!kit::startDetachedThread(watcherMain, this))  // it runs until stop
        logLine("VR driver : the watcher thread could not start\n");
}

void DriverStatusWatcher::stop() {
    // Set before the event so that a look already running skips its republication and the loop
    // does not begin another look.
    stopping_ = true;
    changes_.setListener(nullptr);
    if (stopEvent_) SetEvent(stopEvent_);
}

DWORD WINAPI DriverStatusWatcher::watcherMain(void* self) {
    static_cast<DriverStatusWatcher*>(self)->watch();
    return 0;
}

void DriverStatusWatcher::watch() {
    DWORD wait = driver_status::Tracker::kCheckPeriodMs;
    while (!stopping_) {
        // Only the stop signal ends the thread; a timeout leads to the next look.
        if (WaitForSingleObject(stopEvent_, wait) == WAIT_OBJECT_0) return;
        wait = checkOnce();
    }
}

DWORD DriverStatusWatcher::checkOnce() {
    driver_status::Check check;
    check.nowMs = GetTickCount64();
    bool mirrorBusy = false;
    check.mirrorFound =
        readExistingSection(kKnucklesFixAppliedSection, &check.mirror, sizeof check.mirror, &mirrorBusy);
    // A mirror whose mutex is held elsewhere is there, only unreadable for
    // now: no news, rather than "not running".
    if (mirrorBusy) return driver_status::Tracker::kCheckPeriodMs;
    check.published = steamDriverInterface().publishedRecord();
    // The runtime files are consulted only without a mirror, since a running driver cannot be
    // turned off.
    if (!check.mirrorFound) check.turnedOffByRuntime = runtimeTurnsDriverOff();
    if (check.mirrorFound)
        check.hookStatusFound = readExistingSection(kHookStatusSection, &check.hookStatus, sizeof check.hookStatus);

    const driver_status::Outcome outcome = tracker_.onCheck(check);
    // No republication is requested once stopping has begun.
    if (outcome.republish && !stopping_) {
        // Only the first republication of a mismatch is logged; the repeats every second stay
        // silent.
        if (outcome.firstRepublish)
            logLine(
                "VR driver : it applies the fix %s with limit %d, not the fix %s with limit %d: publishing the "
                "settings again\n",
                onOff(check.mirror.enabled), check.mirror.accelLimit, onOff(check.published.enabled),
                check.published.accelLimit);
        steamDriverInterface().republish();
    }
    report(outcome.state);
    return outcome.nextCheckMs;
}

void DriverStatusWatcher::report(driver_status::State state) {
    // Only a change is logged and notified, so the log holds one line per transition rather than
    // one per look.
    if (state == current_.load()) return;
    current_ = state;
    logState(state, runtimeSettings_.path, runtimeSwitch_);
    changes_.notify();
}

bool DriverStatusWatcher::WatchedFile::changed() {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A directory or an empty path counts as absent, with time and size zeroed, so a file
    // appearing or going always registers as a change.
    const bool nowPresent = !path.empty() && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
                            !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const ULONGLONG nowWritten =
        nowPresent ? (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime) : 0;
    const ULONGLONG nowSize = nowPresent ? (ULONGLONG{data.nFileSizeHigh} << 32 | data.nFileSizeLow) : 0;
    // A rewrite that keeps both the same size and the same timestamp is not seen; any difference
    // in either is.
    const bool different = nowPresent != present || nowWritten != written || nowSize != size;
    present = nowPresent;
    written = nowWritten;
    size = nowSize;
    return different;
}

// Both files are parsed again only when they changed; between changes a
// look costs two attribute queries.
bool DriverStatusWatcher::runtimeTurnsDriverOff() {
    if (pathRegistry_.changed()) {
        std::wstring folder = pathRegistry_.present
                                  ? fromUtf8(driver_status::firstConfigFolder(readRuntimeFile(pathRegistry_.path)))
                                  : std::wstring();
        // Adds a separator so that "C:\cfg" and "C:\cfg\" both give "...\steamvr.vrsettings".
        if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        const std::wstring settings = folder.empty() ? std::wstring() : folder + kRuntimeSettingsFile;
        // Resetting the watched file and switch here matters when the folder changes. If the new
        // file is missing, changed() below sees no difference from the reset state, so the old
        // folder's switch must already be cleared. If the new file exists, its presence makes
        // changed() true and it is read.
        if (settings != runtimeSettings_.path) {
            runtimeSettings_ = WatchedFile{};
            runtimeSettings_.path = settings;
            runtimeSwitch_ = {};
        }
    }
    if (runtimeSettings_.changed())
        runtimeSwitch_ = runtimeSettings_.present
                             ? driver_status::runtimeDriverSwitch(readRuntimeFile(runtimeSettings_.path))
                             : driver_status::RuntimeDriverSwitch{};
    return runtimeSwitch_.turnedOff();
}
