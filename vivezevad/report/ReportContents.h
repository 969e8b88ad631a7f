// What goes into a diagnostics report and how it is told: the bounds of
// the files' tails, the VR runtime's files read for their parts, the
// driver's records and the summary a person reads first. Free of Win32:
// DiagnosticsReport reads the files and writes the zip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/HookStatus.h"
#include "shared/KnucklesFixSettings.h"

namespace diagnostics_report {

// The VR server's log grows to tens of gigabytes: its last part tells.
constexpr uint64_t kRuntimeLogTailBytes = 256u << 10;
// The hook library's HTML logs: the newest few, each its last part.
constexpr uint64_t kHookLogTailBytes = 256u << 10;
constexpr size_t kHookLogsKept = 3;
// Our own files are small; one larger than this is cut to its last part.
constexpr uint64_t kWholeFileMostBytes = 64u << 20;

// Where a copy of the last `bound` bytes of a file of `size` bytes starts.
constexpr uint64_t tailStart(uint64_t size, uint64_t bound) { return size > bound ? size - bound : 0; }

// The first entry of "log" in the runtime's path registry
// (openvrpaths.vrpath), UTF-8 as written; empty when there is none.
std::string firstLogFolder(std::string_view pathRegistryText);

// The section "driver_talonix_hook" of the runtime's settings
// (steamvr.vrsettings), indented; a line saying why when there is none.
std::string driverSectionText(std::string_view runtimeSettingsText);

// The driver's mirror "VEXA_SI_DATA_W" and its own record "VEXA_SI_HOOK",
// in words; null for a section that does not exist.
std::string driverRecordsText(const KnucklesFixSettings* mirror, const HookStatusRecord* hookStatus);

// The live state, taken on the window's thread when the user asks.
struct Device {
    std::string channel;  // the channel's name
    std::string name;
    unsigned battery = 0;
    bool connected = false;
};
struct Snapshot {
    std::string madeAt;  // local time, "2026-12-13 18:30:05"
    std::string programVersion;
    std::string windowsVersion;
    bool devicesRead = false;                    // false until the device library's table was read once
    std::vector<Device> devices;                 // per channel they are bound to
    std::vector<std::string> offeredDevices;     // what the library offers for binding
    std::vector<std::string> listeningChannels;  // channels whose VR events become outputs
    std::string nativePipeLine;                  // "Native games: ready, 1 connected"
    std::string vrRuntimeLine;
    std::string driverLine;  // the "KNUCKLES FIX" page's line
};

// What became of one item of the report.
enum class Outcome { Whole, Tail, Absent, Failed };
struct ItemNote {
    std::string name;  // its name in the zip
    Outcome outcome = Outcome::Whole;
    uint64_t bytes = 0;      // in the zip
    uint64_t fileBytes = 0;  // of the file it came from
    std::string error;       // why it failed
};

// "Summary.txt": the snapshot, the driver's records and what became of
// every item, failures with their reason.
std::string summaryText(const Snapshot& snapshot, const std::string& driverRecords, const std::vector<ItemNote>& items);

// The name the save dialog proposes, from the local time.
std::wstring defaultFileName(int year, int month, int day, int hour, int minute, int second);

// Where the zip is written before it takes its name: beside it, so that the
// rename stays on one volume, and never a name a user would open.
std::wstring temporaryNameFor(const std::wstring& target);

// The hook library's HTML logs worth sending: the newest few by the time
// they were last written, newest first. Other files are never in it.
struct ListedFile {
    std::wstring name;
    uint64_t written = 0;  // last write time, any steady unit
};
std::vector<std::wstring> newestHookLogs(std::vector<ListedFile> files);

}  // namespace diagnostics_report
