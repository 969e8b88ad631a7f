#include "CompanionTestSupport.h"

#include <windows.h>


#include "common/Log.h"
#include "devices/DeviceLibrary.h"
#include "devices/OutputChannel.h"

namespace {

std::wstring companionLogPath() {
    static std::wstring path = [] {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        std::wstring file = std::wstring(folder) + L"talonix-companion-tests-" +
                            std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(file.c_str());
        SetEnvironmentVariableW(L"TALONIX_LOG_FILE", file.c_str());
        openLogFile();
        return file;
    }();
    return path;
}

std::string readAll(const std::wstring& path) {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    return text;
}

}  // namespace

void CompanionTest::SetUp() {
    SimulatorTest::SetUp();
    createOutputChannels(false, true);
    deviceLibrary();
    logStart = readAll(companionLogPath()).size();
}

std::string CompanionTest::companionLog() const { return readAll(companionLogPath()).substr(logStart); }

std::vector<std::string> CompanionTest::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& call : calls())
        if (call.rfind(prefix, 0) == 0) matching.push_back(call);
    return matching;
}
