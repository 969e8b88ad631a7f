/*
 * Keeps the per-user Run value, which starts the program at log-on, in step with the window's
 * switch. state reads the Run value and checks that its command launches programPath. It then
 * reads the StartupApproved value to tell On from a Task Manager disable. set writes or deletes
 * both values. Every call works under HKEY_CURRENT_USER, and a failure returns false with the
 * registry status stored as the thread's last error.
 */
#include "StartWithWindows.h"

#include <windows.h>

#include <cwctype>
#include <vector>

namespace start_with_windows {

namespace {

bool equalNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A value of the user's key, or nothing (a missing key or value alike).
bool readValue(const wchar_t* key, std::vector<uint8_t>& data, DWORD& type) {
    // Two reads: the first asks only for the size in bytes, and the second fills a buffer of that
    // size. The final resize keeps just the bytes the second read reported. If the value grew
    // between the reads, the second read fails and the value counts as absent.
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, kValueName, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return false;
    data.assign(size, 0);
    return RegGetValueW(HKEY_CURRENT_USER, key, kValueName, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size) ==
               ERROR_SUCCESS &&
           (data.resize(size), true);
}

bool deleteValue(const wchar_t* key) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, kValueName);
    // A value that is already gone counts as deleted, so switching off twice succeeds.
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
    // Registry calls return their status instead of setting the last error; storing it lets the
    // caller's GetLastError explain the failure.
    SetLastError(static_cast<DWORD>(status));
    return false;
}

}  // namespace

bool approvedByTaskManager(const uint8_t* data, size_t size, bool present) {
    if (!present) return true;
    return size >= 1 && data[0] == 0x02;
}

std::wstring runCommand(const std::wstring& programPath) { return L"\"" + programPath + L"\" " + kMinimisedArgument; }

bool commandStarts(const std::wstring& command, const std::wstring& programPath) {
    std::wstring path;
    if (!command.empty() && command.front() == L'"') {
        const size_t close = command.find(L'"', 1);
        if (close == std::wstring::npos) return false;
        path = command.substr(1, close - 1);
    } else {
        // Unquoted: the whole path, or the path followed by arguments.
        if (command.size() < programPath.size()) return false;
        path = command.substr(0, programPath.size());
        if (command.size() > path.size() && command[path.size()] != L' ') return false;
    }
    return equalNoCase(path, programPath);
}

State state(const std::wstring& programPath) {
    std::vector<uint8_t> data;
    DWORD type = 0;
    if (!readValue(kRunKey, data, type) || (type != REG_SZ && type != REG_EXPAND_SZ)) return State::Off;
    std::wstring command(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!command.empty() && command.back() == L'\0') command.pop_back();
    if (!commandStarts(command, programPath)) return State::Off;
    std::vector<uint8_t> approval;
    // type is overwritten here and not checked: only the approval's presence and its first byte
    // decide.
    const bool present = readValue(kApprovedKey, approval, type);
    return approvedByTaskManager(approval.data(), approval.size(), present) ? State::On : State::DisabledInTaskManager;
}

bool set(bool on, const std::wstring& programPath) {
    // Because && stops at the first failure, the approval is deleted only if deleting the Run
    // value succeeded.
    if (!on) return deleteValue(kRunKey) && deleteValue(kApprovedKey);
    const std::wstring command = runCommand(programPath);
    const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValueName, REG_SZ, command.c_str(),
                                           static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return false;
    }
    // The user asks for it here: Task Manager's earlier "disabled" no longer holds.
    return deleteValue(kApprovedKey);
}

}  // namespace start_with_windows
