// bench-diagnostics-report: how long a user waits for "Save a diagnostics
// report" when the VR server's log is huge. The companion runs as a user
// starts it; each report is asked for as a user asks for one (the button on
// the "KNUCKLES FIX" page, the save dialog's name filled in and confirmed),
// and the time runs from the dialog's OK to the zip in place. Without a
// server log, then with one of 1 GiB and of 32 GiB (sparse files: only their
// last blocks hold data), in the same run. The report reads only the log's
// last 256 KiB, so its size must not show.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BenchSupport.h"
#include "CompanionProcess.h"
#include "Files.h"
#include "WindowDriver.h"
#include "shared/Win32Kit.h"

namespace {

constexpr int kAdvancedSwitch = 1452;
constexpr int kKnucklesFixTab = 1453;
constexpr int kSaveReport = 1747;
constexpr int kReportStatus = 1748;
constexpr wchar_t kDialogTitle[] = L"Save a diagnostics report";
constexpr wchar_t kAside[] = L".talonix-bench";

int runs = 7;
int reportsAsked = 0;  // each report's zip gets a name of its own

void printHelp() {
    printf(
        "Usage: bench-diagnostics-report [--runs N]\n"
        "\n"
        "Starts the companion (from dist/, as a user starts it) with four earlier logs of 2 MiB in\n"
        "its log folder and a path registry naming a VR runtime log folder of the benchmark's own,\n"
        "then asks for \"Save a diagnostics report\" N times (default 7) as a user does: the button\n"
        "on the KNUCKLES FIX page, the save dialog filled in and confirmed. It reports the time from\n"
        "the dialog's OK to the zip in place, without a server log and with a sparse vrserver.txt\n"
        "of 1 GiB and of 32 GiB, and the ratio against the first. The Wine prefix's\n"
        "openvrpaths.vrpath and the companion's log folder are put aside while it runs and given\n"
        "back; the report's folder is not opened afterwards (TALONIX_REPORT_NO_FOLDER).\n");
}

bool writeAt(const std::wstring& path, uint64_t size, const std::string& end) {
    const kit::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size - end.size());
    DWORD written = 0;
    return SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) &&
           WriteFile(file.get(), end.data(), static_cast<DWORD>(end.size()), &written, nullptr);
}

std::wstring localAppData() {
    wchar_t folder[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder))) return L"";
    return folder;
}

// Moves `path` (a file or a folder) out of the way for the run; false when
// an earlier run's copy is still aside (it would be lost).
bool putAside(const std::wstring& path, bool& wasThere) {
    if (fileExists(path + kAside)) {
        fprintf(stderr, "bench-diagnostics-report: %ls%ls is left from an earlier run: give it back first\n",
                path.c_str(), kAside);
        return false;
    }
    wasThere = MoveFileExW(path.c_str(), (path + kAside).c_str(), 0) != FALSE;
    return true;
}

void giveBack(const std::wstring& path, bool wasThere) {
    if (fileExists(path)) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path), ignored);
    }
    if (wasThere) MoveFileExW((path + kAside).c_str(), path.c_str(), 0);
}

// Four logs of 2 MiB, as earlier runs leave them: the start moves each one
// place down, so the report finds them as Vivezevad.1.log to .4.log beside
// the run's own.
bool writeEarlierLogs(const std::wstring& folder) {
    std::filesystem::create_directories(std::filesystem::path(folder));
    std::string lines;
    while (lines.size() < (2u << 20)) lines += "Pipe companion : a line of an ordinary log, as long as most\n";
    for (const wchar_t* name : {L"Vivezevad.log", L"Vivezevad.1.log", L"Vivezevad.2.log", L"Vivezevad.3.log"}) {
        const kit::UniqueHandle file(CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file || !WriteFile(file.get(), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr))
            return false;
    }
    return true;
}

bool startsWith(const std::wstring& text, const std::wstring& start) {
    return text.compare(0, start.size(), start) == 0;
}
bool endsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One report through the window; its time in ms, or a negative number when
// it failed (said on stderr).
double reportOnce(const CompanionProcess& companion, const WindowDriver& ui, const std::wstring& zip) {
    ui.command(kSaveReport);
    LONGLONG confirmed = 0;
    if (ui.answerSaveDialog(kDialogTitle, zip, 10000, &confirmed) == L"(no dialog)") {
        fprintf(stderr, "bench-diagnostics-report: the save dialog did not come\n");
        return -1;
    }
    const std::wstring failure = L"Diagnostics report failed", saved = L"Diagnostics report saved";
    auto failed = [&] { return startsWith(ui.text(kReportStatus), failure); };
    const LONGLONG giveUp = confirmed + ticks(120);
    // The file is polled often; the line by the button (read from the
    // window's thread) only now and then.
    for (int i = 1; !fileExists(zip) && now() < giveUp && (i % 100 != 0 || !failed()); ++i) pauseMicroseconds(500);
    const double took = ms(now() - confirmed);
    // This report's line by the button names its zip; the button works again after it.
    companion.waitFor(
        [&] {
            const std::wstring status = ui.text(kReportStatus);
            return startsWith(status, failure) || (startsWith(status, saved) && endsWith(status, zip));
        },
        10000);
    if (!fileExists(zip) || failed()) {
        fprintf(stderr, "bench-diagnostics-report: no report: %ls\n", ui.text(kReportStatus).c_str());
        return -1;
    }
    companion.waitFor([&] { return IsWindowEnabled(ui.control(kSaveReport)) != FALSE; }, 10000);
    DeleteFileW(zip.c_str());
    return took;
}

struct Figures {
    double median = 0, p99 = 0;
    bool complete = false;
};

Figures measure(const CompanionProcess& companion, const WindowDriver& ui, const std::wstring& folder) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double took =
            reportOnce(companion, ui, folder + L"\\report " + std::to_wstring(++reportsAsked) + L".zip");
        if (took < 0) return {};
        times.push_back(took);
    }
    return {percentile(times, 0.5), percentile(times, 0.99), true};
}

int measureAll(const CompanionProcess& companion, const std::wstring& folder) {
    const WindowDriver ui(companion);
    ui.commandAndWait(kAdvancedSwitch);
    ui.commandAndWait(kKnucklesFixTab);
    if (!ui.visible(kSaveReport)) {
        fprintf(stderr, "bench-diagnostics-report: the report button is not shown\n");
        return 1;
    }
    printf(
        "diagnostics report: five companion logs (four of 2 MiB), %d reports each, from the save dialog's OK to "
        "the zip in place\n",
        runs);
    const Figures baseline = measure(companion, ui, folder);
    if (!baseline.complete) return 1;
    printf("  without a server log      median %7.1f ms  p99 %7.1f ms\n", baseline.median, baseline.p99);
    for (uint64_t gib : {1ull, 32ull}) {
        if (!writeAt(folder + L"\\runtime logs\\vrserver.txt", gib << 30, "the server's last line\n")) {
            fprintf(stderr, "bench-diagnostics-report: the server log of %llu GiB could not be written\n",
                    static_cast<unsigned long long>(gib));
            return 1;
        }
        const Figures with = measure(companion, ui, folder);
        if (!with.complete) return 1;
        printf("  server log of %2llu GiB      median %7.1f ms  p99 %7.1f ms  ratio %.2f\n",
               static_cast<unsigned long long>(gib), with.median, with.p99, with.median / baseline.median);
    }
    return 0;
}

int run() {
    printf("bench-diagnostics-report (%s)\n", platformName());
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring folder = std::wstring(temp) + L"talonix-bench-report-" + std::to_wstring(GetCurrentProcessId());
    std::filesystem::create_directories(std::filesystem::path(folder + L"\\runtime logs"));
    const std::wstring appData = localAppData();
    if (appData.empty()) return 1;
    const std::wstring registry = appData + L"\\openvr\\openvrpaths.vrpath";
    const std::wstring logs = appData + L"\\Talonix Vivezevad\\Logs";
    bool hadRegistry = false, hadLogs = false;
    if (!putAside(registry, hadRegistry)) return 1;
    if (!putAside(logs, hadLogs)) {
        giveBack(registry, hadRegistry);
        return 1;
    }
    std::filesystem::create_directories(std::filesystem::path(appData + L"\\openvr"));
    writeFileBytes(registry, "{ \"log\" : [ \"" + jsonPath(folder + L"\\runtime logs") + "\" ] }\n");
    SetEnvironmentVariableW(L"TALONIX_REPORT_NO_FOLDER", L"1");

    int status = 1;
    if (!writeEarlierLogs(logs)) {
        fprintf(stderr, "bench-diagnostics-report: the earlier logs could not be written\n");
    } else {
        CompanionProcess companion;
        if (!companion.start()) {
            fprintf(stderr, "bench-diagnostics-report: the companion did not start\n");
        } else {
            printf("%s\n", companion.startDescription());
            status = measureAll(companion, folder);
            companion.close();
        }
    }
    SetEnvironmentVariableW(L"TALONIX_REPORT_NO_FOLDER", nullptr);
    giveBack(logs, hadLogs);
    giveBack(registry, hadRegistry);
    removeTree(folder);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    auto parse = [&] {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (i + 1 < argc && arg == "--runs")
                runs = atoi(argv[++i]);
            else
                return false;
        }
        return runs > 0;
    };
    return benchmarkMain(argc, argv, printHelp, parse, run);
}
