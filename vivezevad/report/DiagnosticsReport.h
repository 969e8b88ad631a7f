// "Save a diagnostics report": one zip a user can attach to a bug report,
// written on a thread of its own (reading a slow disk takes seconds; the
// window and the outputs never wait for it). It holds the companion's logs,
// its files, the crash reports' names and the newest dump, the VR runtime's
// section for our driver and the last part of its server log, the hook
// library's newest HTML logs, and a summary of the live state. Nothing is
// sent anywhere.
//
// An item that cannot be read is named in the summary with its reason and
// the rest still goes in. The zip is written under a temporary name beside
// the chosen one and renamed when whole: a report that fails leaves no half
// zip under the user's name, and an older file of that name stays until
// the new one replaces it.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "../common/Listener.h"
#include "../common/ProcessWide.h"
#include "ReportContents.h"

// Where the report's items are read from; the companion's own places unless
// a benchmark or test names others.
struct ReportSources {
    std::wstring logFolder;        // "Vivezevad.log" and its older files
    std::wstring crashFolder;      // the crash reports
    std::wstring pathRegistry;     // the VR runtime's openvrpaths.vrpath
    std::wstring hookLogFolder;    // the hook library's HTML logs
    std::wstring sevenZipLibrary;  // 7z.dll by its full path
};
ReportSources companionReportSources();

struct ReportResult {
    bool written = false;
    std::wstring failure;  // what failed, when not written
    std::vector<diagnostics_report::ItemNote> items;
};

// Collects and writes the report to `target` on the caller's thread;
// `stage` hears what is being done ("Reading Logs\Vivezevad.log", ...).
ReportResult writeDiagnosticsReport(const std::wstring& target, const diagnostics_report::Snapshot& snapshot,
                                    const ReportSources& sources,
                                    const std::function<void(const std::wstring& stage)>& stage);

class DiagnosticsReport {
public:
    // Starts making the report in the background; false (and logged) while
    // one is being made or when no thread could be started.
    bool start(const std::wstring& target, diagnostics_report::Snapshot snapshot);
    bool busy() const { return running_.load(); }
    // The line by the button: what is being done, or how the last report ended.
    std::wstring statusText() const;

    // Told on the report's thread after each change of the line.
    Notifier<>& changes() { return changes_; }

private:
    friend class ProcessWide<DiagnosticsReport>;
    DiagnosticsReport() = default;
    static DWORD WINAPI workerMain(void* self);
    void work();
    void setStatus(const std::wstring& text);

    std::atomic<bool> running_{false};
    Notifier<> changes_;
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    // Under lock. Before the first report: what the button makes.
    std::wstring status_ =
        L"Diagnostics report: the logs, settings and VR state in one zip to attach to a bug "
        L"report; nothing is sent anywhere.";
    std::wstring target_;                    // set before the thread starts
    diagnostics_report::Snapshot snapshot_;  // the same
};

DiagnosticsReport& diagnosticsReport();
