// Installs the update waiting in a program folder ("update.rar" beside
// "7z.dll") as the companion does after its download, and ends the process
// abruptly right after step N of the installation, as a power cut would.
//   update-interrupt-helper FOLDER VERSION N     (N = 0: never; exit code 99 when ended)
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "update/UpdateInstallation.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: update-interrupt-helper FOLDER VERSION N\n");
        return 64;
    }
    update::UpdateInstallation installation(argv[1]);
    const int stopAfter = _wtoi(argv[3]);
    int steps = 0;
    installation.setStepObserver([&] {
        if (++steps == stopAfter) TerminateProcess(GetCurrentProcess(), 99);
    });
    const update::UpdateResult result = installation.installDownloadedUpdate(wcstof(argv[2], nullptr));
    if (result.ok()) return 0;
    if (const wchar_t* text = update::failureBoxText(result.outcome))
        fwprintf(stderr, L"box Update error: %ls\n", text);
    fprintf(stderr, "failed : %s\n", result.problem.c_str());
    return 1;
}
