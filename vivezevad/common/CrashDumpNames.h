// Names of the crash reports in the "Crashes" folder, and the choices made
// over a folder's listing: which reports to remove to keep the last few,
// and which one the next start tells the user about.
//
// A report is named "<program> <YYYY-MM-DD HH-MM-SS> v<version> #<process>.dmp":
// the time right after the program's name makes the names of one program
// sort by time, the process id keeps two crashes in one second apart.
// No Win32 here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crash_report {

struct CrashTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Writes the report's name into `out` (terminated) without allocating: it
// runs while the process is crashing. Returns the name's length, or 0 when
// it does not fit in `capacity` characters (terminator included).
size_t formatDumpName(wchar_t* out, size_t capacity, std::wstring_view program, std::wstring_view version,
                      const CrashTime& time, unsigned long processId);

// True for names formatDumpName makes for `program` (any version, time, process).
bool isDumpOf(std::wstring_view name, std::wstring_view program);

// The program's reports in `names` beyond the newest `keep`, oldest first.
// Other files are never in it.
std::vector<std::wstring> dumpsBeyond(std::vector<std::wstring> names, std::wstring_view program, size_t keep);

// The program's newest report in `names`, if any.
std::optional<std::wstring> newestDump(std::vector<std::wstring> names, std::wstring_view program);

}  // namespace crash_report
