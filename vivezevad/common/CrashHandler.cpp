#include "CrashHandler.h"

#include <dbghelp.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <iterator>
#include <vector>

#include "CrashDumpNames.h"
#include "shared/Win32Kit.h"

namespace {

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                                PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// Everything the crash path uses is made before the crash.
constexpr size_t kPathCapacity = 1024;
struct Prepared {
    MiniDumpWriteDumpFunction writeDump = nullptr;
    wchar_t program[128] = L"";
    wchar_t version[32] = L"";
    wchar_t path[kPathCapacity] = L"";  // "<folder>\" then the report's name
    size_t folderLength = 0;
    char line[kPathCapacity * 3 + 256] = "";
    void (*writeLineNow)(const char*) = nullptr;
    bool (*flushLog)(DWORD) = nullptr;
    HANDLE crashed = nullptr;  // set by the filter
    HANDLE written = nullptr;  // set by the writer when it is done
    DWORD writerThread = 0;
    // The crash being handled.
    EXCEPTION_POINTERS* exception = nullptr;
    DWORD crashedThread = 0;
};

Prepared prepared;
std::atomic<bool> installed{false};
std::atomic<bool> crashing{false};

// The writer gives up waiting for the log after this; the crashed thread
// gives up waiting for the writer after the second.
constexpr DWORD kLogFlushMs = 1000;
constexpr DWORD kWriterMs = 20000;

bool copyInto(wchar_t* target, size_t capacity, const std::wstring& text) {
    if (text.size() + 1 > capacity) return false;
    text.copy(target, text.size());
    target[text.size()] = L'\0';
    return true;
}

// The process's module holding `address`, for the log line.
void describeAddress(const void* address, char* out, size_t capacity) {
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module) &&
        GetModuleFileNameA(module, name, MAX_PATH) > 0) {
        const char* base = name;
        for (const char* c = name; *c; ++c)
            if (*c == '\\' || *c == '/') base = c + 1;
        wnsprintfA(
            out, static_cast<int>(capacity), "%s+0x%lx", base,
            static_cast<unsigned long>(reinterpret_cast<const char*>(address) - reinterpret_cast<const char*>(module)));
        return;
    }
    wnsprintfA(out, static_cast<int>(capacity), "an unknown module");
}

// Writes the report; the error code when it could not be.
DWORD writeReport() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    const crash_report::CrashTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    wchar_t* name = prepared.path + prepared.folderLength;
    if (crash_report::formatDumpName(name, kPathCapacity - prepared.folderLength, prepared.program, prepared.version,
                                     time, GetCurrentProcessId()) == 0)
        return ERROR_FILENAME_EXCED_RANGE;
    kit::UniqueHandle file(
        CreateFileW(prepared.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    MINIDUMP_EXCEPTION_INFORMATION exception{prepared.crashedThread, prepared.exception, FALSE};
    const auto type = static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo | MiniDumpWithUnloadedModules);
    const BOOL done =
        prepared.writeDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), type, &exception, nullptr, nullptr);
    const DWORD error = done ? ERROR_SUCCESS : GetLastError();
    file.reset();
    if (!done) DeleteFileW(prepared.path);
    return error;
}

void logReport(DWORD error) {
    if (!prepared.writeLineNow) return;
    const EXCEPTION_RECORD* record = prepared.exception->ExceptionRecord;
    char where[MAX_PATH + 32];
    describeAddress(record->ExceptionAddress, where, sizeof where);
    char path[kPathCapacity * 3];
    if (WideCharToMultiByte(CP_UTF8, 0, prepared.path, -1, path, sizeof path, nullptr, nullptr) <= 0) path[0] = '\0';
    if (error == ERROR_SUCCESS)
        wnsprintfA(prepared.line, sizeof prepared.line,
                   "Crash : exception 0x%08lX at %s (thread %lu); crash report written to %s\n", record->ExceptionCode,
                   where, prepared.crashedThread, path);
    else
        wnsprintfA(prepared.line, sizeof prepared.line,
                   "Crash : exception 0x%08lX at %s (thread %lu); the crash report could not be written (error %lu)\n",
                   record->ExceptionCode, where, prepared.crashedThread, error);
    prepared.writeLineNow(prepared.line);
}

DWORD WINAPI reportWriterMain(void*) {
    WaitForSingleObject(prepared.crashed, INFINITE);
    logReport(writeReport());
    if (prepared.flushLog) prepared.flushLog(kLogFlushMs);
    SetEvent(prepared.written);
    return 0;
}

LONG WINAPI unhandledException(EXCEPTION_POINTERS* exception) {
    const UINT code = exception->ExceptionRecord->ExceptionCode;
    // The writer itself crashed, or a second thread crashes while the first
    // is being reported: nothing more to write.
    if (GetCurrentThreadId() == prepared.writerThread || crashing.exchange(true)) {
        if (GetCurrentThreadId() != prepared.writerThread) Sleep(kWriterMs);
        TerminateProcess(GetCurrentProcess(), code);
    }
    prepared.exception = exception;
    prepared.crashedThread = GetCurrentThreadId();
    SetEvent(prepared.crashed);
    WaitForSingleObject(prepared.written, kWriterMs);
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

// std::terminate would end the process without a report: raised instead,
// the crash goes the way of any other, with the terminating stack in it.
[[noreturn]] void terminateWithReport() {
    RaiseException(kUncaughtCppExceptionCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    TerminateProcess(GetCurrentProcess(), kUncaughtCppExceptionCode);
    for (;;) Sleep(INFINITE);
}

// Older reports go now, while that is still safe: with the one a crash adds,
// the folder then holds the last `kept`.
void removeOlderReports(const std::wstring& folder, const std::wstring& program, size_t kept) {
    std::vector<std::wstring> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().wstring());
    for (const std::wstring& name : crash_report::dumpsBeyond(names, program, kept > 0 ? kept - 1 : 0))
        DeleteFileW((folder + L"\\" + name).c_str());
}

bool makeFolder(const std::wstring& folder) {
    const size_t parent = folder.find_last_of(L'\\');
    if (parent != std::wstring::npos && parent > 2) CreateDirectoryW(folder.substr(0, parent).c_str(), nullptr);
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// dbghelp by its full path in the system folder: never a copy planted
// beside the program or in the working directory.
MiniDumpWriteDumpFunction loadDumpWriter() {
    wchar_t system[MAX_PATH] = L"";
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(system) + L"\\dbghelp.dll";
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) return nullptr;
    return reinterpret_cast<MiniDumpWriteDumpFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
}

}  // namespace

bool installCrashHandler(const CrashHandlerSetup& setup) {
    if (installed.load()) return true;
    const std::wstring folderPrefix = setup.folder + L"\\";
    if (setup.folder.empty() || !copyInto(prepared.program, std::size(prepared.program), setup.program) ||
        !copyInto(prepared.version, std::size(prepared.version), setup.version) ||
        !copyInto(prepared.path, kPathCapacity - MAX_PATH, folderPrefix)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    prepared.folderLength = folderPrefix.size();
    if (!makeFolder(setup.folder)) return false;
    removeOlderReports(setup.folder, setup.program, setup.keptReports);
    prepared.writeDump = loadDumpWriter();
    if (!prepared.writeDump) return false;
    prepared.writeLineNow = setup.writeLineNow;
    prepared.flushLog = setup.flushLog;
    prepared.crashed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    prepared.written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!prepared.crashed || !prepared.written) return false;
    // The writer lives until the process ends; its handle is not needed.
    const kit::UniqueHandle writer(
        CreateThread(nullptr, 256 * 1024, reportWriterMain, nullptr, 0, &prepared.writerThread));
    if (!writer) return false;
    SetUnhandledExceptionFilter(unhandledException);
    std::set_terminate(terminateWithReport);
    installed = true;
    return true;
}

std::wstring companionCrashFolder() {
    wchar_t appData[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return {};
    return std::wstring(appData) + L"\\Talonix Vivezevad\\Crashes";
}

namespace {

void writeToStandardError(const char* line) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
}

}  // namespace

bool installToolCrashHandler(const wchar_t* program) {
    CrashHandlerSetup setup{companionCrashFolder(), program, L"" TALONIX_PROGRAM_VERSION};
    setup.writeLineNow = writeToStandardError;
    return installCrashHandler(setup);
}
