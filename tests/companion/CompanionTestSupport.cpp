/*
 * Gives the companion's tests a log file of their own per process. The first call to
 * companionLogPath creates the file, points TALONIX_LOG_FILE at it and opens the log. SetUp
 * records the file's size so that companionLog returns only what the current test wrote.
 */
#include "CompanionTestSupport.h"

#include <windows.h>

#include "common/Log.h"
#include "devices/DeviceLibrary.h"
#include "devices/OutputChannel.h"

namespace {

std::wstring companionLogPath() {
    // The lambda runs once per process. It empties any file left under the same name, and a static
    // object's destructor deletes the file when the process exits.
    static std::wstring path = [] {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        std::wstring file =
            std::wstring(folder) + L"talonix-companion-tests-" + std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(file.c_str());
        static struct RemoveAtExit {
            std::wstring path;
            ~RemoveAtExit() { DeleteFileW(path.c_str()); }
        } removeAtExit{file};
        SetEnvironmentVariableW(L"TALONIX_LOG_FILE", file.c_str());
        openLogFile();
        return file;
    }();
    return path;
}

}  // namespace

void CompanionTest::SetUp() {
    SimulatorLibrary::SetUp();
    createOutputChannels(false, true);
    deviceLibrary();
    flushLog();
    logStart = readText(companionLogPath()).size();
}

std::string CompanionTest::companionLog() const {
    flushLog();
    return readText(companionLogPath()).substr(logStart);
}

std::vector<std::string> CompanionTest::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& call : calls())
        if (call.rfind(prefix, 0) == 0) matching.push_back(call);
    return matching;
}
