/*
 * A diagnostics report is made in three steps: ask for a target file, take a snapshot of the live
 * state on the main thread, then hand both to the report object, which builds the archive on its
 * own thread. saveDiagnosticsReport starts this. showReportStatus is then called on each report
 * notice and keeps the button disabled and the status line current until the report is done. The
 * snapshot holds the devices per channel, the program and Windows versions, the channels that
 * listen with backward compatibility, and the status lines of the native pipe, the VR runtime and
 * the driver.
 */
#include "ReportCommand.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "../common/Log.h"
#include "../common/SystemText.h"
#include "../devices/OutputChannel.h"
#include "../native/NativePipeStatus.h"
#include "../report/DiagnosticsReport.h"
#include "../steamvr/DriverStatusWatcher.h"
#include "../steamvr/SteamVRInterface.h"
#include "../ui/UiControl.h"
#include "ChannelManager.h"

namespace {

std::string windowsVersion() {
    // GetVersionEx answers what the manifest allows; the system's own call tells the truth.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is mapped into every Windows process, so a module handle without a new reference is
    // enough here.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto getVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // RtlGetVersion returns 0 on success. Any other result, or a missing export, gives "unknown".
    if (!getVersion || getVersion(&version) != 0) return "unknown";
    std::string text = std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
                       std::to_string(version.dwBuildNumber);
    // The service-pack text is often empty, so it is appended only when present.
    if (version.szCSDVersion[0]) text += " " + toUtf8(version.szCSDVersion);
    // Under Wine, which Wine: its answers differ from Windows' in places.
    using WineVersionFunction = const char*(__cdecl*)();
    // wine_get_version is exported only by Wine's ntdll. On Windows the lookup yields null and
    // nothing is added.
    if (auto wine =
            reinterpret_cast<WineVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))))
        text += std::string(" (Wine ") + wine() + ")";
    return text;
}

std::string localTimeText(const SYSTEMTIME& time) {
    // The stamp takes 19 characters plus the terminator. Zero padding keeps stamps sortable as
    // text.
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour,
             time.wMinute, time.wSecond);
    return text;
}

void addDevices(diagnostics_report::Snapshot& snapshot) {
    const std::unique_ptr<ChannelSnapshot> devices = channelManager().readDevicesNow();
    snapshot.devicesRead = true;
    // Each column of the read snapshot is one slot, named by slotChannelName. Every device in it
    // becomes one row with its battery and connection state.
    for (size_t column = 0; column < devices->channels.size(); ++column)
        for (const ChannelSnapshot::Device& device : devices->channels[column])
            snapshot.devices.push_back({toUtf8(slotChannelName(static_cast<int>(column))), toUtf8(device.name),
                                        device.battery, device.connected});
    for (const std::wstring& name : devices->pool) snapshot.offeredDevices.push_back(toUtf8(name));
}

diagnostics_report::Snapshot takeSnapshot(const SYSTEMTIME& now) {
    diagnostics_report::Snapshot snapshot;
    addDevices(snapshot);
    snapshot.madeAt = localTimeText(now);
    snapshot.programVersion = TALONIX_PROGRAM_VERSION;
    snapshot.windowsVersion = windowsVersion();
    // The loop is inclusive of kAllChannelSlot, so the all-channels slot is listed too when it
    // listens.
    for (int slot = 0; slot <= kAllChannelSlot; ++slot)
        if (outputChannel(slot).backwardCompatibility)
            snapshot.listeningChannels.push_back(toUtf8(slotChannelName(slot)));
    snapshot.nativePipeLine = toUtf8(nativePipeStatus().text());
    snapshot.vrRuntimeLine = toUtf8(vr_runtime::statusText(steamVRInterface().state()));
    snapshot.driverLine = toUtf8(driver_status::statusText(driverStatusWatcher().state()));
    return snapshot;
}

std::wstring desktopFolder() {
    wchar_t folder[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, folder))) return L"";
    return folder;
}

// The save dialog; false when the user cancels it (or it fails: logged).
bool askWhere(HWND window, const SYSTEMTIME& now, std::wstring& chosen) {
    std::wstring file =
        diagnostics_report::defaultFileName(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
    // The same buffer holds the suggested name and then receives the chosen path. Growing it to
    // 32768 characters covers the longest path Windows accepts, and nMaxFile gives the dialog that
    // size.
    file.resize(32768);  // a long path may be chosen
    const std::wstring desktop = desktopFolder();
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = L"Zip archives (*.zip)\0*.zip\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    // When the Desktop folder cannot be found, the dialog picks its own start folder.
    dialog.lpstrInitialDir = desktop.empty() ? nullptr : desktop.c_str();
    dialog.lpstrTitle = L"Save a diagnostics report";
    dialog.lpstrDefExt = L"zip";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetSaveFileNameW(&dialog)) {
        // GetSaveFileName returns false both for a cancel and for a failure. CommDlgExtendedError
        // tells them apart and is 0 only for a cancel.
        if (const DWORD error = CommDlgExtendedError())
            logLine("Report : the save dialog failed (error 0x%lX)\n", error);
        else
            logLine("Report : cancelled\n");
        return false;
    }
    // c_str stops at the terminator the dialog wrote, dropping the unused rest of the buffer.
    chosen = file.c_str();
    return true;
}

}  // namespace

void saveDiagnosticsReport(HWND window) {
    DiagnosticsReport& report = diagnosticsReport();
    if (report.busy()) {  // from the tray menu: the button is disabled meanwhile
        logLine("Report : one is being made already\n");
        return;
    }
    SYSTEMTIME now{};
    // One local time both names the default file and stamps the snapshot, so the two agree.
    GetLocalTime(&now);
    std::wstring target;
    if (!askWhere(window, now, target)) return;
    // The state as the user saw it when choosing; the files are read afterwards.
    report.start(target, takeSnapshot(now));
    showReportStatus(window);
}

void showReportStatus(HWND window) {
    const DiagnosticsReport& report = diagnosticsReport();
    // The button first: once the line says the report is saved, it can be
    // asked for again.
    if (HWND button = GetDlgItem(window, kIdSaveReport)) {
        const bool enable = !report.busy();
        // IsWindowEnabled returns a BOOL, so it is turned into a bool first. The button is enabled
        // or disabled and repainted only when its state actually differs.
        if ((IsWindowEnabled(button) != FALSE) != enable) {
            EnableWindow(button, enable);
            InvalidateRect(button, nullptr, TRUE);
        }
    }
    if (HWND line = GetDlgItem(window, kIdReportStatus)) {
        const std::wstring text = report.statusText();
        wchar_t shown[600] = L"";
        GetWindowTextW(line, shown, 600);
        // Comparing first avoids setting the same text, and the repaint that causes, on every
        // notice. Up to 599 characters of the shown text are compared.
        if (text != shown) SetWindowTextW(line, text.c_str());
    }
}
