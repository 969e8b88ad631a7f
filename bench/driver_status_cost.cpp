// bench-driver-status: what watching the VR driver costs the companion, and
// how soon a VR server started after the companion applies the user's
// settings.
//
// The companion (from dist/, started as a user starts it) looks at the
// driver's mirror "VEXA_SI_DATA_W" about every 250 ms, and without one at
// the VR runtime's files. Its CPU time is taken over idle seconds in three
// situations: no VR server and no runtime files; the VR server emulation
// (the x86_64 host with the real hook library) running, so that every look
// reads and compares the mirror; and runtime files that turn the driver
// off, so that every look also asks for both files' attributes. Then the
// host is started N times: from the driver's mirror appearing (its start,
// with its own record) to the mirror holding the user's settings.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CompanionProcess.h"
#include "PresetText.h"
#include "ProgramRun.h"
#include "Files.h"
#include "shared/SharedMemory.h"

namespace {

double idleSeconds = 20;
int starts = 5;

void printHelp() {
    printf(
        "Usage: bench-driver-status [--idle-seconds S] [--starts N]\n"
        "\n"
        "Starts the companion (from dist/) as a user does, with the knuckles fix on and a limit\n"
        "of 3 G, and reports its CPU time over S idle seconds (default 20) in three situations:\n"
        "no VR server; the VR server emulation with the hook library running; the VR runtime's\n"
        "settings turning the driver off. Then starts the VR server emulation N times (default 5)\n"
        "and reports how long after the driver's start its mirror holds the user's settings.\n"
        "Needs the x86_64 build (the server host). Puts the Wine prefix's openvrpaths.vrpath aside\n"
        "while it runs and gives it back.\n");
}

double idleCpu(const CompanionProcess& companion, const char* what) {
    const double before = companionCpuSeconds(companion);
    const LONGLONG start = now();
    Sleep(static_cast<DWORD>(idleSeconds * 1000));
    const double after = companionCpuSeconds(companion);
    printIdleCpu(what, before, after, ms(now() - start) / 1000.0);
    return after - before;
}

// From the mirror's appearance to the user's settings in it; negative when
// not seen within the time.
double settingsAppliedAfterStart(const std::wstring& root) {
    ChildProcess host;
    if (!host.start(serverHostPath(), L"--root \"" + root + L"\" serve 1500")) return -1;
    LONGLONG appeared = 0;
    for (const LONGLONG giveUp = now() + ticks(15); now() < giveUp; pauseMicroseconds(1000)) {
        KnucklesFixSettings applied{};
        if (!readExistingSection(kKnucklesFixAppliedSection, &applied, sizeof applied)) continue;
        if (!appeared) appeared = now();
        if (applied.enabled == 1 && applied.accelLimit == 12288) {
            const double took = ms(now() - appeared);
            host.finish(20000);
            return took;
        }
    }
    return -1;
}

int run() {
    if (companionPipeServed()) {
        fprintf(stderr, "bench-driver-status: a companion is already running; close it first\n");
        return 1;
    }
    wchar_t temp[MAX_PATH + 1] = L"", appData[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring root =
        std::wstring(temp) + L"talonix-bench-driver-status-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW((root + L"\\config").c_str(), nullptr);
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, appData))) return 1;
    CreateDirectoryW((std::wstring(appData) + L"\\openvr").c_str(), nullptr);
    const std::wstring registry = std::wstring(appData) + L"\\openvr\\openvrpaths.vrpath";
    const bool hadRegistry =
        MoveFileExW(registry.c_str(), (registry + L".talonix-bench").c_str(), MOVEFILE_REPLACE_EXISTING);

    CompanionProcess companion("research_interval_ms 0\ndevice 2 90 1 Bench unit\n");
    PresetText last{"last"};
    last.knucklesFixEnabled = 1;
    last.acceleroMaxRaw = 409.6f * 30;
    companion.writeProgramFile(L"Profils.txt", last.line());
    int status = 0;
    if (!companion.start()) {
        fprintf(stderr, "bench-driver-status: the companion did not start\n");
        status = 1;
    } else {
        printf("%s\n", companion.startDescription());
        Sleep(1000);  // start-up settled
        idleCpu(companion, "companion idle, no VR server");
        {
            ChildProcess host;
            if (host.start(serverHostPath(), L"--root \"" + root + L"\" serve " +
                                                 std::to_wstring(static_cast<int>(idleSeconds * 1000) + 5000)) &&
                host.waitForOutput("serving", 15000)) {
                Sleep(1000);
                idleCpu(companion, "companion idle, VR server with the driver running");
            } else {
                fprintf(stderr, "bench-driver-status: the server host did not start (x86_64 build missing?)\n");
                status = 1;
            }
        }
        writeFileBytes(registry, "{ \"config\" : [ \"" + jsonPath(root + L"\\config") + "\" ], \"version\" : 1 }\n");
        writeFileBytes(root + L"\\config\\steamvr.vrsettings",
                       "{ \"driver_talonix_hook\" : { \"enable\" : false } }\n");
        Sleep(1000);
        idleCpu(companion, "companion idle, driver turned off by the runtime's settings");
        DeleteFileW(registry.c_str());

        std::vector<double> applied;
        for (int i = 0; i < starts; ++i) {
            Sleep(500);
            const double took = settingsAppliedAfterStart(root);
            if (took >= 0)
                applied.push_back(took);
            else
                fprintf(stderr, "bench-driver-status: start %d: the user's settings were not applied\n", i);
        }
        printf(
            "VR server started after the companion: the user's settings in the driver's mirror after its start "
            "(%zu of %d starts): median %.0f ms, max %.0f ms\n",
            applied.size(), starts, percentile(applied, 0.5), percentile(applied, 1.0));
        const std::string log = companion.settledLog(300);
        printf("republish lines in the companion's log: %zu\n", countOf(log, "publishing the settings again"));
        printf("companion exit code %ld\n", companion.close());
    }
    DeleteFileW(registry.c_str());
    if (hadRegistry) MoveFileExW((registry + L".talonix-bench").c_str(), registry.c_str(), 0);
    removeTree(root);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    return benchmarkMain(
        argc, argv, printHelp,
        [&] {
            for (int i = 1; i < argc; ++i) {
                const std::string arg = argv[i];
                if (arg == "--idle-seconds" && i + 1 < argc)
                    idleSeconds = std::max(1.0, atof(argv[++i]));
                else if (arg == "--starts" && i + 1 < argc)
                    starts = std::max(1, atoi(argv[++i]));
                else
                    return false;
            }
            return true;
        },
        run);
}
