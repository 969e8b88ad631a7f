// Installs the update waiting in a program folder ("update.rar" beside
// "7z.dll") as the companion does after its download, and ends the process
// abruptly right after step N of the installation, as a power cut would.
//   update-interrupt-helper FOLDER VERSION N     (N = 0: never; exit code 99 when ended)
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "update/OnlineUpdater.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: update-interrupt-helper FOLDER VERSION N\n");
        return 64;
    }
    OnlineUpdater updater(
        argv[1], "https://localhost:1", [] {},
        [](const wchar_t* text, const wchar_t* title, UINT) {
            fwprintf(stderr, L"box %ls: %ls\n", title, text);
            return IDOK;
        });
    const int stopAfter = _wtoi(argv[3]);
    int steps = 0;
    updater.setStepObserver([&] {
        if (++steps == stopAfter) TerminateProcess(GetCurrentProcess(), 99);
    });
    return updater.installDownloadedUpdate(wcstof(argv[2], nullptr)) ? 0 : 1;
}
