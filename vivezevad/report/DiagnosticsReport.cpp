/*
 * Builds the diagnostics zip. writeDiagnosticsReport loads 7z.dll and collects items into a bit7z
 * writer through a Collection, which also records one ItemNote per item. It adds Summary.txt last,
 * compresses to a temporary name and moves that over the target. Unreadable items become notes,
 * while library or writing errors become the result's failure text. DiagnosticsReport runs this on
 * a detached thread, guarded by an atomic flag. It keeps the status line under an SRW lock and
 * notifies listeners when that line changes and again when the work ends.
 */
#include "DiagnosticsReport.h"
#include "shared/Win32Kit.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <bit7z/bit7z.hpp>
#include <cstdio>

#include "../common/CrashDumpNames.h"
#include "../common/CrashHandler.h"
#include "../common/Log.h"
#include "../common/RotatingLogFile.h"
#include "../common/SystemText.h"
#include "../settings/PresetFile.h"
#include "../settings/ProgramSettings.h"
#include "../steamvr/DriverStatus.h"
#include "../steamvr/DriverStatusWatcher.h"
#include "shared/SharedMemory.h"

namespace {

using diagnostics_report::ItemNote;
using diagnostics_report::Outcome;

constexpr int kKeptLogFiles = 5;  // as the log keeps them
// 4 MiB (4194304 bytes): a runtime file larger than this is not read at all.
constexpr uint64_t kRuntimeFileMostBytes = 4u << 20;
// The program's files beside "Profils.txt"; "Install.log" is the installer's.
constexpr const wchar_t* kProgramFiles[] = {kPresetFileName, L"Channels.txt", kProgramSettingsFileName,
                                            L"Games.txt",    L"Version.txt",  L"Install.log"};

// "error N (the system's message)", for the report's list of failures.
std::string errorText(DWORD error) {
    const std::wstring text = systemErrorText(error);
    return "error " + std::to_string(error) + (text.empty() ? "" : " (" + toUtf8(text) + ")");
}

// Generated text items have no file of their own, so they are stamped with the current time.
FILETIME now() {
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return time;
}

// The items so far, and what became of each.
struct Collection {
    // Both are references: the writer and the result's item list outlive this Collection, which
    // exists only inside writeDiagnosticsReport.
    bit7z::BitArchiveWriter& writer;
    std::vector<ItemNote>& notes;

    // Text items are always Whole, with both the kept and the original size set to the text's byte
    // length.
    void addText(const std::wstring& name, const std::string& text) {
        writer.addFile(std::vector<uint8_t>(text.begin(), text.end()), name, now());
        notes.push_back({toUtf8(name), Outcome::Whole, text.size(), text.size(), {}});
    }
    // Records the failure and logs it; nothing is added to the zip.
    void fail(const std::wstring& name, const std::string& why) {
        notes.push_back({toUtf8(name), Outcome::Failed, 0, 0, why});
        logLineW(L"Report : %ls could not be read: %ls\n", name.c_str(), fromUtf8(why).c_str());
    }
};

// A file's bytes, its last `bound` only. Opened as readers that let the
// companion, the VR server and the hook library go on writing, renaming
// and deleting it meanwhile.
void addFile(Collection& into, const std::wstring& path, const std::wstring& name, uint64_t bound) {
    const kit::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // File or path not found is the normal Absent outcome; any other opening error marks the item
    // Failed.
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            into.notes.push_back({toUtf8(name), Outcome::Absent, 0, 0, {}});
        else
            into.fail(name, errorText(error));
        return;
    }
    LARGE_INTEGER size{};
    FILETIME written{};
    std::vector<uint8_t> bytes;
    // If either the size or the write time cannot be read, the item fails with that error and
    // fileBytes is 0.
    bool read = GetFileSizeEx(file.get(), &size) && GetFileTime(file.get(), nullptr, nullptr, &written);
    const uint64_t fileBytes = read ? static_cast<uint64_t>(size.QuadPart) : 0;
    // When tailStart gives a start above 0, the file pointer moves there and the item is noted as
    // Tail.
    const uint64_t start = diagnostics_report::tailStart(fileBytes, bound);
    if (read && start > 0) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(start);
        read = SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN);
    }
    if (read) {
        // What the size said then: a log that grows meanwhile adds nothing.
        bytes.resize(static_cast<size_t>(fileBytes - start));
        size_t have = 0;
        DWORD got = 0;
        while (read && have < bytes.size()) {
            // Reads in pieces of at most 1 MiB, which keeps each count within a DWORD; 3.5 MiB
            // left, for example, takes four reads.
            const DWORD ask = static_cast<DWORD>(std::min<size_t>(bytes.size() - have, 1u << 20));
            read = ReadFile(file.get(), bytes.data() + have, ask, &got, nullptr);
            if (read && got == 0) break;  // cut short meanwhile: what is there
            if (read) have += got;
        }
        // Shrinks to what was really read, so a file cut short meanwhile keeps only its present
        // bytes.
        bytes.resize(have);
    }
    // Taken on every path but used only when a step failed, before any later call can change it.
    const DWORD error = GetLastError();
    if (!read) return into.fail(name, errorText(error));
    const uint64_t kept = bytes.size();
    // The zip entry keeps the file's own last-write time.
    into.writer.addFile(std::move(bytes), name, written);
    // kept is the number of bytes taken and fileBytes the size at opening; they differ for a tail
    // or a file cut short.
    into.notes.push_back({toUtf8(name), start > 0 ? Outcome::Tail : Outcome::Whole, kept, fileBytes, {}});
}

// Size and last-write time are each joined from two 32-bit halves; written is in FILETIME ticks.
struct ListedFile {
    std::wstring name;
    uint64_t size = 0;
    uint64_t written = 0;
};

// The files of a folder matching `pattern`; false when the folder is not there.
bool listFolder(const std::wstring& folder, const wchar_t* pattern, std::vector<ListedFile>& files) {
    WIN32_FIND_DATAW found;
    const kit::UniqueFindHandle search(FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
    // ERROR_FILE_NOT_FOUND means the folder exists with no match, so the result is true with
    // nothing listed. Any other error, a missing folder included, gives false.
    if (!search) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        // Directory entries, "." and ".." among them, are skipped.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        files.push_back({found.cFileName, (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow,
                         (uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) | found.ftLastWriteTime.dwLowDateTime});
    } while (FindNextFileW(search.get(), &found));
    return true;
}

void addLogs(Collection& into, const ReportSources& sources) {
    RotatingLogFile names(sources.logFolder, L"Vivezevad");
    for (int generation = 0; generation < kKeptLogFiles; ++generation) {
        const std::wstring path = names.fileName(generation);
        addFile(into, path, L"Logs\\" + path.substr(path.find_last_of(L'\\') + 1),
                diagnostics_report::kWholeFileMostBytes);
    }
}

void addProgramFiles(Collection& into) {
    for (const wchar_t* name : kProgramFiles)
        addFile(into, programFilePath(name), name, diagnostics_report::kWholeFileMostBytes);
}

void addCrashReports(Collection& into, const ReportSources& sources) {
    std::vector<ListedFile> files;
    // A listing failure fails only the list item, and no dump is then sought.
    if (!listFolder(sources.crashFolder, L"*", files))
        return into.fail(L"Crashes\\list.txt", errorText(GetLastError()));
    std::string list;
    std::vector<std::wstring> names;
    for (const ListedFile& file : files) {
        list += toUtf8(file.name) + "  (" + std::to_string(file.size) + " bytes)\n";
        names.push_back(file.name);
    }
    // An empty folder still gives a list, with one explanatory line.
    into.addText(L"Crashes\\list.txt", list.empty() ? "(no crash reports)\n" : list);
    // newestDump chooses among every listed name for the program's dump name. When none qualifies,
    // only the list goes in.
    if (auto newest = crash_report::newestDump(names, L"Talonix Vivezevad"))
        addFile(into, sources.crashFolder + L"\\" + *newest, L"Crashes\\" + *newest,
                diagnostics_report::kWholeFileMostBytes);
}

// A small file of the VR runtime, whole, for the parts the report takes.
bool readSmallFile(const std::wstring& path, std::string& text, DWORD& error) {
    const kit::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    if (!file) {
        error = GetLastError();
        return false;
    }
    LARGE_INTEGER size{};
    // A size above kRuntimeFileMostBytes, or one that cannot be read, leaves read false and
    // nothing is read.
    bool read = GetFileSizeEx(file.get(), &size) && static_cast<uint64_t>(size.QuadPart) <= kRuntimeFileMostBytes;
    text.assign(read ? static_cast<size_t>(size.QuadPart) : 0, '\0');
    DWORD got = 0;
    size_t have = 0;
    // The condition itself performs each read. The loop stops at the full size, on a failed read,
    // or on a 0-byte read from a file cut short, and keeps what it has.
    while (read && have < text.size() &&
           (read = ReadFile(file.get(), text.data() + have, static_cast<DWORD>(text.size() - have), &got, nullptr)) &&
           got)
        have += got;
    text.resize(have);
    // When no system error is set, the refused size is reported as ERROR_FILE_TOO_LARGE.
    error = read ? 0 : (GetLastError() ? GetLastError() : ERROR_FILE_TOO_LARGE);
    return read;
}

void addRuntimeFiles(Collection& into, const ReportSources& sources) {
    std::string registry;
    DWORD error = 0;
    // Without the path registry no other runtime file can be located, so every other runtime item
    // is skipped.
    if (!readSmallFile(sources.pathRegistry, registry, error)) {
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            into.notes.push_back({"VR runtime\\openvrpaths.vrpath", Outcome::Absent, 0, 0, {}});
        else
            into.fail(L"VR runtime\\openvrpaths.vrpath", errorText(error));
        return;
    }
    into.addText(L"VR runtime\\openvrpaths.vrpath", registry);
    // steamvr.vrsettings is read from the first config folder named by the registry, and only
    // driverSectionText's result of it is stored.
    const std::string config = driver_status::firstConfigFolder(registry);
    std::string settings;
    if (config.empty())
        into.addText(L"VR runtime\\driver_talonix_hook.txt", "(the path registry names no config folder)\n");
    else if (readSmallFile(fromUtf8(config) + L"\\steamvr.vrsettings", settings, error))
        into.addText(L"VR runtime\\driver_talonix_hook.txt", diagnostics_report::driverSectionText(settings));
    else
        into.fail(L"VR runtime\\driver_talonix_hook.txt", "steamvr.vrsettings: " + errorText(error));
    const std::string logFolder = diagnostics_report::firstLogFolder(registry);
    // When no log folder is named, the server log is left out and no note is made.
    if (!logFolder.empty())
        addFile(into, fromUtf8(logFolder) + L"\\vrserver.txt", L"VR runtime\\vrserver.txt",
                diagnostics_report::kRuntimeLogTailBytes);
}

void addHookLogs(Collection& into, const ReportSources& sources) {
    std::vector<ListedFile> files;
    if (!listFolder(sources.hookLogFolder, L"*.html", files)) return;  // no folder: the library writes no log
    std::vector<diagnostics_report::ListedFile> listed;
    for (const ListedFile& file : files) listed.push_back({file.name, file.written});
    // Only the names newestHookLogs returns are added, each limited to its last kHookLogTailBytes.
    for (const std::wstring& name : diagnostics_report::newestHookLogs(listed))
        addFile(into, sources.hookLogFolder + L"\\" + name, L"VR driver logs\\" + name,
                diagnostics_report::kHookLogTailBytes);
}

std::string driverRecords() {
    // Both records start zeroed; a section that is not there is passed on as null instead of its
    // zeroed record.
    KnucklesFixSettings mirror{};
    HookStatusRecord hook{};
    const bool mirrorFound = readExistingSection(kKnucklesFixAppliedSection, &mirror, sizeof mirror);
    const bool hookFound = readExistingSection(kHookStatusSection, &hook, sizeof hook);
    return diagnostics_report::driverRecordsText(mirrorFound ? &mirror : nullptr, hookFound ? &hook : nullptr);
}

std::wstring percentText(uint64_t done, uint64_t total) {
    // Integer percentage, 0 when total is 0; 3 of 8 gives 300 / 8 = 37 %.
    return std::to_wstring(total ? done * 100 / total : 0) + L" %";
}

}  // namespace

ReportSources companionReportSources() {
    ReportSources sources;
    sources.logFolder = companionLogFolder();
    sources.crashFolder = companionCrashFolder();
    sources.pathRegistry = runtimePathRegistryFile();
    // A fixed folder, not derived from the program's own places.
    sources.hookLogFolder = L"c:\\log";
    sources.sevenZipLibrary = extendedLengthFolder(programFolder()) + L"\\7z.dll";
    return sources;
}

ReportResult writeDiagnosticsReport(const std::wstring& target, const diagnostics_report::Snapshot& snapshot,
                                    const ReportSources& sources,
                                    const std::function<void(const std::wstring& stage)>& stage) {
    ReportResult result;
    try {
        // The library first: without it there is no zip to collect for.
        bit7z::Bit7zLibrary library(sources.sevenZipLibrary);
        bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
        Collection into{writer, result.items};
        stage(L"reading the logs");
        flushLog(1000);  // every line logged until now is in the file read
        addLogs(into, sources);
        stage(L"reading the program's files");
        addProgramFiles(into);
        stage(L"reading the crash reports");
        addCrashReports(into, sources);
        stage(L"reading the VR runtime's files");
        addRuntimeFiles(into, sources);
        addHookLogs(into, sources);
        // The summary last, naming what became of every other item.
        const std::vector<ItemNote> others = result.items;
        into.addText(L"Summary.txt", diagnostics_report::summaryText(snapshot, driverRecords(), others));

        const std::wstring temporary = diagnostics_report::temporaryNameFor(target);
        // stage is captured by reference; the callback runs only within compressTo, while stage is
        // still alive.
        writer.setProgressCallback(
            [&](uint64_t done, uint64_t total) { stage(L"writing the zip, " + percentText(done, total)); });
        stage(L"writing the zip");
        // A failed compression deletes the temporary file and rethrows to the outer handlers, so
        // no partial zip is left behind.
        try {
            writer.compressTo(temporary);
        } catch (...) {
            DeleteFileW(temporary.c_str());
            throw;
        }
        // One move replaces any existing target and writes through before returning; on failure
        // the temporary file is deleted and the error is reported.
        if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = GetLastError();
            DeleteFileW(temporary.c_str());
            result.failure = L"the zip could not take its name: " + fromUtf8(errorText(error));
            return result;
        }
        result.written = true;
    } catch (const bit7z::BitException& e) {
        result.failure = fromUtf8(e.what());  // the library's words and the code
    } catch (const std::exception& e) {       // out of memory, say
        result.failure = fromUtf8(e.what());
    }
    return result;
}

DiagnosticsReport& diagnosticsReport() { return ProcessWide<DiagnosticsReport>::get(); }

bool DiagnosticsReport::start(const std::wstring& chosen, diagnostics_report::Snapshot taken) {
    // exchange returns the previous value, so among concurrent starts only one goes on. target_
    // and snapshot_ are written only by that one, before its thread exists.
    if (running_.exchange(true)) {
        logLine("Report : one is being made already\n");
        return false;
    }
    target_ = chosen;
    snapshot_ = std::move(taken);
    setStatus(L"Diagnostics report: starting\x2026");
    // On failure the flag is cleared, so a later start can try again.
    if (!kit::startDetachedThread(workerMain, this)) {  // it ends by itself
        const DWORD error = GetLastError();
        logLine("Report : the report's thread could not start (%s)\n", errorText(error).c_str());
        setStatus(L"Diagnostics report failed: its thread could not start");
        running_ = false;
        return false;
    }
    return true;
}

std::wstring DiagnosticsReport::statusText() const {
    // A shared lock lets other threads copy the line while the worker may be replacing it.
    AcquireSRWLockShared(&lock_);
    std::wstring text = status_;
    ReleaseSRWLockShared(&lock_);
    return text;
}

void DiagnosticsReport::setStatus(const std::wstring& text) {
    AcquireSRWLockExclusive(&lock_);
    // The comparison happens under the lock and the notify after it is released, so listeners can
    // call statusText without blocking. An unchanged line notifies no one.
    const bool changed = text != status_;
    status_ = text;
    ReleaseSRWLockExclusive(&lock_);
    if (changed) changes_.notify();
}

// self is the process-wide instance passed by start.
DWORD WINAPI DiagnosticsReport::workerMain(void* self) {
    static_cast<DiagnosticsReport*>(self)->work();
    return 0;
}

namespace {

// Shows the new zip in its folder, unless TALONIX_REPORT_NO_FOLDER is set
// (tests: no file manager left open).
void showInFolder(const std::wstring& path) {
    // A variable that is set, even to an empty value, makes this return a size above 0.
    if (GetEnvironmentVariableW(L"TALONIX_REPORT_NO_FOLDER", nullptr, 0) > 0) {
        logLine("Report : not opening its folder (TALONIX_REPORT_NO_FOLDER)\n");
        return;
    }
    // COM is uninitialised only if this call succeeded, which keeps the calls balanced.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring arguments = L"/select,\"" + path + L"\"";
    const auto opened = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", L"explorer.exe", arguments.c_str(), nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports failure with a value of 32 or less.
    if (opened <= 32) logLine("Report : its folder could not be opened (%d)\n", static_cast<int>(opened));
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

void DiagnosticsReport::work() {
    logLineW(L"Report : saving a diagnostics report to %ls\n", target_.c_str());
    const ULONGLONG began = GetTickCount64();
    const ReportResult result = writeDiagnosticsReport(
        target_, snapshot_, companionReportSources(),
        [this](const std::wstring& stage) { setStatus(L"Diagnostics report: " + stage + L"\x2026"); });
    size_t failed = 0;
    // Only Failed items are counted; Absent ones are not failures.
    for (const ItemNote& item : result.items) failed += item.outcome == Outcome::Failed;
    if (result.written) {
        logLineW(L"Report : saved %ls (%lu items, %lu could not be read) in %lu ms\n", target_.c_str(),
                 static_cast<unsigned long>(result.items.size()), static_cast<unsigned long>(failed),
                 static_cast<unsigned long>(GetTickCount64() - began));
        setStatus(failed ? L"Diagnostics report saved (" + std::to_wstring(failed) +
                               L" item(s) could not be read, see Summary.txt): " + target_
                         : L"Diagnostics report saved: " + target_);
        // The folder is shown only after a successful save.
        showInFolder(target_);
    } else {
        logLineW(L"Report : failed, nothing saved to %ls: %ls\n", target_.c_str(), result.failure.c_str());
        setStatus(L"Diagnostics report failed: " + result.failure);
    }
    running_ = false;
    // Once more, now that a new report can start: the window enables its button.
    changes_.notify();
}
