// "Start with Windows": the program's value under the user's Run key, and
// Task Manager's own switch for it (StartupApproved), read back every time
// so that the window's switch shows what Windows will really do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace start_with_windows {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr wchar_t kValueName[] = L"Talonix Vivezevad";
// The argument that makes a start from the Run key start minimised.
constexpr wchar_t kMinimisedArgument[] = L"--minimised";

enum class State {
    Off,                    // no Run value, or one naming another program
    On,                     // Windows starts this program at log-on
    DisabledInTaskManager,  // the Run value is there, Task Manager turned it off
};

// Task Manager's entry for a Run value: its first byte 02 means enabled,
// anything else disabled; no entry means enabled.
bool approvedByTaskManager(const uint8_t* data, size_t size, bool present);
// The Run value's command for `programPath`: the quoted path, then the argument.
std::wstring runCommand(const std::wstring& programPath);
// Whether a Run value's command starts `programPath` (quoted or not, any case).
bool commandStarts(const std::wstring& command, const std::wstring& programPath);

State state(const std::wstring& programPath);
// On: writes the Run value and clears a Task Manager disable. Off: removes
// both. False when the registry refused (GetLastError tells why).
bool set(bool on, const std::wstring& programPath);

}  // namespace start_with_windows
