/*
 * At start-up, findCrashToTell finds this program's newest crash dump in the crash folder. If it
 * differs from the name stored in Reported.txt, it logs the dump, stores its name, and keeps its
 * full path in pendingReport. Later, tellPendingCrash shows that path in a message box once, while
 * the window is visible and not minimised, then forgets it. findCrashToTell must therefore run
 * before any kCrashNoticeMessage is handled.
 */
#include "CrashNotice.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../common/CrashDumpNames.h"
#include "../common/FileReplace.h"
#include "../common/Log.h"
#include "../common/SystemText.h"

namespace {

constexpr wchar_t kProgram[] = L"Talonix Vivezevad";
constexpr wchar_t kReportedFile[] = L"Reported.txt";

std::wstring pendingReport;  // the window thread's

// The error_code overload does not throw: a folder that cannot be opened gives an empty list.
std::vector<std::wstring> filesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().wstring());
    return names;
}

// Only the first line counts, and a trailing CR from a CRLF file is dropped. A missing file reads
// as an empty name.
std::wstring lastToldReport(const std::wstring& folder) {
    std::ifstream in(std::filesystem::path(folder + L"\\" + kReportedFile), std::ios::binary);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return fromUtf8(line);
}

}  // namespace

void findCrashToTell(const std::wstring& crashFolder) {
    if (crashFolder.empty()) return;
    const std::optional<std::wstring> newest = crash_report::newestDump(filesIn(crashFolder), kProgram);
    // Nothing to tell when there is no dump, or when this dump was already told.
    if (!newest || *newest == lastToldReport(crashFolder)) return;
    pendingReport = crashFolder + L"\\" + *newest;
    logLineW(L"Crash : the last run ended in a crash; its report is %ls (attaching it to a bug report helps)\n",
             pendingReport.c_str());
    // The name is stored before any box appears, so a later start stays silent even if this run
    // never shows the box.
    if (replaceFileWhole(crashFolder + L"\\" + kReportedFile, toUtf8(*newest) + "\n") != FileReplaceResult::Replaced)
        logLine("Crash : Reported.txt could not be written (error %lu): the next start tells about it again\n",
                GetLastError());
}

void tellPendingCrash(HWND window) {
    if (pendingReport.empty() || !IsWindowVisible(window) || IsIconic(window)) return;
    // The path is taken out and cleared before the modal box runs its own message loop. A second
    // notice message handled during that loop finds nothing pending and shows no second box.
    const std::wstring report = std::move(pendingReport);
    pendingReport.clear();
    const std::wstring text = L"Talonix Vivezevad ended unexpectedly last time. A crash report was written to:\n\n" +
                              report + L"\n\nAttaching this file to a bug report helps to find and fix the problem.";
    MessageBoxW(window, text.c_str(), L"Talonix Vivezevad crash report", MB_OK | MB_ICONINFORMATION);
}
