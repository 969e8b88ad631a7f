// How long "Save a diagnostics report" takes with a VR server log of 1 GiB
// and of 32 GiB (sparse files: only their last blocks hold data), against
// the same report without that log, measured in the same run. The report
// reads only the log's last 256 KiB, so its size must not show.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "report/DiagnosticsReport.h"

namespace {

void writeAt(const std::wstring& path, uint64_t size, const std::string& end) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size - end.size());
    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(file, end.data(), static_cast<DWORD>(end.size()), &written, nullptr);
    CloseHandle(file);
}

std::string jsonPath(const std::wstring& path) {
    std::string out;
    for (wchar_t c : path) out += c == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(c));
    return out;
}

double runOnce(const std::wstring& folder, const ReportSources& sources) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const ReportResult result =
        writeDiagnosticsReport(folder + L"\\report.zip", diagnostics_report::Snapshot{}, sources, [](auto&) {});
    QueryPerformanceCounter(&end);
    if (!result.written) std::printf("  failed: %ls\n", result.failure.c_str());
    return (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
}

struct Figures {
    double median, p99;
};

Figures measure(const std::wstring& folder, const ReportSources& sources, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(runOnce(folder, sources));
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]};
}

}  // namespace

int main() {
    wchar_t temp[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring folder = std::wstring(temp) + L"talonix-bench-report-" + std::to_wstring(GetCurrentProcessId());
    std::filesystem::create_directories(folder + L"\\Logs");
    std::filesystem::create_directories(folder + L"\\runtime logs");
    // Five logs of 2 MiB, as the companion keeps them.
    for (const wchar_t* name :
         {L"Vivezevad.log", L"Vivezevad.1.log", L"Vivezevad.2.log", L"Vivezevad.3.log", L"Vivezevad.4.log"}) {
        std::string lines;
        while (lines.size() < (2u << 20)) lines += "Pipe companion : a line of an ordinary log, as long as most\n";
        HANDLE file = CreateFileW((folder + L"\\Logs\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
        CloseHandle(file);
    }
    const std::wstring registry = folder + L"\\openvrpaths.vrpath";
    auto writeRegistry = [&](bool withLog) {
        const std::string text = withLog ? "{\"log\":[\"" + jsonPath(folder + L"\\runtime logs") + "\"]}" : "{}";
        HANDLE file = CreateFileW(registry.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    };

    ReportSources sources = companionReportSources();
    sources.logFolder = folder + L"\\Logs";
    sources.crashFolder = folder + L"\\Crashes";
    sources.pathRegistry = registry;
    sources.hookLogFolder = folder + L"\\no hook logs";
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    sources.sevenZipLibrary = std::filesystem::path(self).parent_path().wstring() + L"\\7z.dll";

    constexpr int kRuns = 7;
    std::printf("diagnostics report: 5 logs of 2 MiB, %d runs each\n", kRuns);
    writeRegistry(false);
    const Figures baseline = measure(folder, sources, kRuns);
    std::printf("  without a server log      median %7.1f ms  p99 %7.1f ms\n", baseline.median, baseline.p99);
    writeRegistry(true);
    for (uint64_t gib : {1ull, 32ull}) {
        writeAt(folder + L"\\runtime logs\\vrserver.txt", gib << 30, "the server's last line\n");
        const Figures with = measure(folder, sources, kRuns);
        std::printf("  server log of %2llu GiB      median %7.1f ms  p99 %7.1f ms  ratio %.2f\n",
                    static_cast<unsigned long long>(gib), with.median, with.p99, with.median / baseline.median);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
