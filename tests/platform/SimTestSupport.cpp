/*
 * Implements the simulator fixture and its file helpers: SetUp makes a fresh folder for each test,
 * points TALONIX_SIM_LOG at its calls.log and resets the library, and useConfig writes sim.ini and
 * sets TALONIX_SIM_CONFIG. The log readers split lines on CRLF and separate "# " notes from call
 * lines. TearDown resets again, clears both variables and removes the folder.
 */
#include "SimTestSupport.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include "shared/Win32Kit.h"

namespace {

// The counter, together with the process id, keeps folders distinct across the tests of one
// process and across processes running side by side.
std::atomic<int> folderCounter{0};

std::wstring tempFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    // GetTempPathW gives a path ending in a backslash, and its length without the NUL.
    DWORD n = GetTempPathW(MAX_PATH + 1, path);
    return std::wstring(path, n);
}

}  // namespace

void sleepMs(unsigned ms) { Sleep(ms); }

void SimulatorLibrary::SetUp() {
    folder = tempFolder() + L"talonix-sim-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(folderCounter++) + L"\\";
    std::filesystem::create_directories(folder);
    logPath = folder + L"calls.log";
    // Any config left by an earlier test is cleared before the reset.
    SetEnvironmentVariableW(L"TALONIX_SIM_CONFIG", nullptr);
    SetEnvironmentVariableW(L"TALONIX_SIM_LOG", logPath.c_str());
    TalonixSimReset();
}

void SimulatorLibrary::TearDown() {
    TalonixSimReset();
    SetEnvironmentVariableW(L"TALONIX_SIM_CONFIG", nullptr);
    SetEnvironmentVariableW(L"TALONIX_SIM_LOG", nullptr);
    std::error_code ignored;
    // Errors are ignored, so a leftover folder never fails a test.
    std::filesystem::remove_all(folder, ignored);
}

void SimulatorLibrary::useConfig(std::string_view text) {
    std::wstring path = folder + L"sim.ini";
    const kit::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // A short write fails the test.
    ASSERT_EQ(written, text.size());
    SetEnvironmentVariableW(L"TALONIX_SIM_CONFIG", path.c_str());
}

std::string readText(const std::wstring& path) {
    std::string text;
    const kit::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

std::vector<std::string> readLines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::string text = readText(path);
    size_t start = 0;
    for (;;) {
        size_t end = text.find("\r\n", start);
        // Only CRLF ends a line, so a lone "\n" stays inside a line.
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start));  // an unterminated tail shows up as such
    return lines;
}

std::vector<std::string> SimulatorLibrary::logLines() const { return readLines(logPath); }

std::vector<std::string> SimulatorLibrary::calls() const { return callLines(logPath); }

std::vector<std::string> callLines(const std::wstring& path) {
    std::vector<std::string> out;
    for (const std::string& line : readLines(path)) {
        if (line.rfind("# ", 0) == 0) continue;
        size_t space = line.find(' ');
        // Drops the first space-separated field; e.g. "17 Rumble(200, 0)" becomes "Rumble(200,
        // 0)".
        out.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return out;
}

std::vector<std::string> SimulatorLibrary::notes() const {
    std::vector<std::string> out;
    for (const std::string& line : logLines())
        if (line.rfind("# ", 0) == 0) out.push_back(line.substr(2));
    return out;
}

// Starts at the node after the sentinel and follows next `entry` times, so 0 gives the first node
// and 6 the seventh.
TalonixList* entryOf(TalonixList* table, int entry) {
    TalonixListNode* node = table->sentinel->next;
    for (int i = 0; i < entry; ++i) node = node->next;
    return static_cast<TalonixList*>(node->element);
}
