/*
 * Turns the parts of a diagnostics report into text and file names, without Win32. The runtime's
 * JSON files are parsed tolerantly, the driver's two records and a Snapshot become lines, and
 * summaryText joins these with one line per ItemNote. Reading the files and writing the zip are
 * left to the caller.
 */
#include "ReportContents.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwctype>
#include <nlohmann/json.hpp>

namespace diagnostics_report {

namespace {

// The runtime's files are JSON written by the runtime or by hand: whatever
// they hold, the report says so and goes on.
nlohmann::json parseTolerantly(std::string_view text) {
    // With exceptions off, text that is not JSON comes back as a discarded value. The catch turns
    // anything else that throws into the same value, so callers only check the type: a discarded
    // value is never an object.
    try {
        return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                                     /*ignore_comments=*/true);
    } catch (...) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
}

std::string format(const char* pattern, ...) __attribute__((format(gnu_printf, 1, 2)));
// Formats into a fixed 512-char buffer, so output longer than 511 characters is cut there and the
// string ends at the terminator vsnprintf writes.
std::string format(const char* pattern, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// Example: a Tail item with bytes 262144 and fileBytes 1000000 reads "the last 262144 of 1000000
// bytes", and a Failed item shows its error after the prefix.
std::string noteText(const ItemNote& item) {
    switch (item.outcome) {
        case Outcome::Whole:
            return format("%llu bytes", static_cast<unsigned long long>(item.bytes));
        case Outcome::Tail:
            return format("the last %llu of %llu bytes", static_cast<unsigned long long>(item.bytes),
                          static_cast<unsigned long long>(item.fileBytes));
        case Outcome::Absent:
            return "not present";
        case Outcome::Failed:
            return "FAILED: " + item.error;
    }
    return {};
}

// Comma-separated, so {"a", "b"} gives "a, b", and an empty list gives "none".
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out.empty() ? "none" : out;
}

// Compares the last five characters case-insensitively, so "log.HTML" matches, while ".htm" and
// names shorter than five characters never do.
bool endsWithHtml(const std::wstring& name) {
    if (name.size() < 5) return false;
    std::wstring end = name.substr(name.size() - 5);
    for (wchar_t& c : end) c = static_cast<wchar_t>(std::towlower(c));
    return end == L".html";
}

}  // namespace

// Empty unless the text is a JSON object whose "log" is a non-empty array that starts with a
// string; later entries are not read.
std::string firstLogFolder(std::string_view pathRegistryText) {
    const nlohmann::json registry = parseTolerantly(pathRegistryText);
    if (!registry.is_object()) return {};
    const auto log = registry.find("log");
    if (log == registry.end() || !log->is_array() || log->empty() || !log->front().is_string()) return {};
    return log->front().get<std::string>();
}

std::string driverSectionText(std::string_view runtimeSettingsText) {
    const nlohmann::json settings = parseTolerantly(runtimeSettingsText);
    if (!settings.is_object()) return "(the runtime's settings are not JSON)\n";
    const auto section = settings.find("driver_talonix_hook");
    if (section == settings.end()) return "(no section \"driver_talonix_hook\")\n";
    // Indented by three spaces; invalid UTF-8 in the section's strings is replaced instead of
    // making dump throw.
    return "\"driver_talonix_hook\" : " + section->dump(3, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string driverRecordsText(const KnucklesFixSettings* mirror, const HookStatusRecord* hookStatus) {
    std::string text;
    if (mirror) {
        // The limit is also shown divided by 4096, the raw counts per G, so 20480 prints as 5.00
        // G.
        text += format(
            "VEXA_SI_DATA_W: fix %s, accelerometer limit %d (%.2f G), freeze %u, axis max %d %d %d, "
            "axis min %d %d %d\n",
            mirror->enabled ? "on" : "off", mirror->accelLimit, mirror->accelLimit / 4096.0, mirror->freeze,
            mirror->axisMax[0], mirror->axisMax[1], mirror->axisMax[2], mirror->axisMin[0], mirror->axisMin[1],
            mirror->axisMin[2]);
    } else {
        text += "VEXA_SI_DATA_W: none (no VR server with the driver)\n";
    }
    if (hookStatus) {
        text += format("VEXA_SI_HOOK: version %u, problems 0x%02X, tracking drivers hooked %u\n", hookStatus->version,
                       hookStatus->problems, hookStatus->trackingDriversHooked);
    } else {
        text += "VEXA_SI_HOOK: none\n";
    }
    return text;
}

std::string summaryText(const Snapshot& snapshot, const std::string& driverRecords,
                        const std::vector<ItemNote>& items) {
    std::string text = "Talonix Vivezevad diagnostics report\n";
    text += "Made on this PC at " + snapshot.madeAt + "; nothing was sent anywhere.\n\n";
    text += "Program version: " + snapshot.programVersion + "\n";
    text += "Windows: " + snapshot.windowsVersion + "\n\n";
    text += "Devices:\n";
    // With devicesRead false only the note is written; with it true and no devices, "(none)" is
    // written. Any devices held are listed either way.
    if (!snapshot.devicesRead) text += "  (the device library's table was not read yet)\n";
    if (snapshot.devicesRead && snapshot.devices.empty()) text += "  (none)\n";
    for (const Device& device : snapshot.devices)
        text += format("  %s: %s, battery %u %%, %s\n", device.channel.c_str(), device.name.c_str(), device.battery,
                       device.connected ? "connected" : "paired, not connected");
    text += "Devices offered for binding: " + joined(snapshot.offeredDevices) + "\n";
    text += "Channels listening to VR: " + joined(snapshot.listeningChannels) + "\n";
    text += snapshot.nativePipeLine + "\n";
    text += snapshot.vrRuntimeLine + "\n\n";
    text += snapshot.driverLine + "\n" + driverRecords + "\n";
    text += "Items:\n";
    // Failed items are counted so that the closing line appears only when at least one failed.
    size_t failed = 0;
    for (const ItemNote& item : items) {
        text += "  " + item.name + ": " + noteText(item) + "\n";
        if (item.outcome == Outcome::Failed) ++failed;
    }
    if (failed) text += format("%zu item(s) could not be read; everything else is in.\n", failed);
    return text;
}

std::wstring defaultFileName(int year, int month, int day, int hour, int minute, int second) {
    wchar_t name[80];
    // Fields are zero-padded, the year to four digits and the rest to two, so single-digit months
    // and times keep a fixed width.
    std::swprintf(name, 80, L"Talonix Vivezevad report %04d-%02d-%02d %02d-%02d-%02d.zip", year, month, day, hour,
                  minute, second);
    return name;
}

// Appends ".partial" to the full target path, so the temporary file sits in the same folder as the
// target.
std::wstring temporaryNameFor(const std::wstring& target) { return target + L".partial"; }

std::vector<std::wstring> newestHookLogs(std::vector<ListedFile> files) {
    // Drops every name not ending in .html before sorting, so only those logs count toward the
    // kept number.
    files.erase(std::remove_if(files.begin(), files.end(), [](const ListedFile& f) { return !endsWithHtml(f.name); }),
                files.end());
    // Sorts newest first, and stable_sort keeps files with equal times in their listed order.
    // Example: five HTML logs give the three newest (kHookLogsKept), and fewer give all of them.
    std::stable_sort(files.begin(), files.end(),
                     [](const ListedFile& a, const ListedFile& b) { return a.written > b.written; });
    std::vector<std::wstring> names;
    for (size_t i = 0; i < files.size() && i < kHookLogsKept; ++i) names.push_back(files[i].name);
    return names;
}

}  // namespace diagnostics_report
