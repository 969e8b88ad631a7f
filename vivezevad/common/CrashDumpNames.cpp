/*
 * NameWriter builds a crash report's name into the caller's buffer. Characters that would not fit
 * are dropped and flagged, so formatDumpName can return 0 and an empty string. isDumpOf recognises
 * such names by the program prefix and a space, a time field matching the digit pattern, and the
 * extension. dumpsNewestFirst filters a listing with isDumpOf and sorts it by that time field.
 * dumpsBeyond and newestDump both choose from that order.
 */
#include "CrashDumpNames.h"

#include <algorithm>

namespace crash_report {

namespace {

constexpr std::wstring_view kExtension = L".dmp";
// "YYYY-MM-DD HH-MM-SS": '#' stands for a digit.
constexpr std::wstring_view kTimePattern = L"####-##-## ##-##-##";

// Appends to a fixed buffer; remembers when something did not fit.
struct NameWriter {
    wchar_t* out;
    size_t capacity;
    size_t length = 0;
    bool overflow = false;

    void text(std::wstring_view part) {
        for (wchar_t c : part) character(c);
    }
    void character(wchar_t c) {
        // One slot is always kept free for the terminator that formatDumpName writes, so capacity
        // 10 holds at most 9 characters.
        if (length + 1 >= capacity) {
            overflow = true;
            return;
        }
        out[length++] = c;
    }
    // Digits are collected lowest first, then padded and written back in reverse; for example, 7
    // with minDigits 2 gives "07", and 2024 with 4 gives "2024".
    void number(unsigned long value, int minDigits) {
        wchar_t digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 12);
        for (int pad = count; pad < minDigits; ++pad) character(L'0');
        while (count > 0) character(digits[--count]);
    }
};

// A negative field is written as 0, never with a minus sign, so the name still matches the digit
// pattern.
unsigned long field(int value) { return value < 0 ? 0ul : static_cast<unsigned long>(value); }

// The time part of a report's name, right after "<program> ".
std::wstring_view timeOf(std::wstring_view name, std::wstring_view program) {
    // Callers pass only names that isDumpOf accepted, so the time field is always fully inside the
    // name.
    return name.substr(program.size() + 1, kTimePattern.size());
}

bool newerFirst(std::wstring_view program, const std::wstring& a, const std::wstring& b) {
    const std::wstring_view timeA = timeOf(a, program), timeB = timeOf(b, program);
    // A later time sorts first; equal times, such as two crashes in one second, are ordered by the
    // whole name, descending, which keeps the order strict.
    return timeA != timeB ? timeA > timeB : a > b;
}

std::vector<std::wstring> dumpsNewestFirst(std::vector<std::wstring> names, std::wstring_view program) {
    std::erase_if(names, [&](const std::wstring& name) { return !isDumpOf(name, program); });
    std::sort(names.begin(), names.end(),
              [&](const std::wstring& a, const std::wstring& b) { return newerFirst(program, a, b); });
    return names;
}

}  // namespace

size_t formatDumpName(wchar_t* out, size_t capacity, std::wstring_view program, std::wstring_view version,
                      const CrashTime& time, unsigned long processId) {
    if (capacity == 0) return 0;
    NameWriter writer{out, capacity};
    writer.text(program);
    writer.character(L' ');
    writer.number(field(time.year), 4);
    writer.character(L'-');
    writer.number(field(time.month), 2);
    writer.character(L'-');
    writer.number(field(time.day), 2);
    writer.character(L' ');
    writer.number(field(time.hour), 2);
    writer.character(L'-');
    writer.number(field(time.minute), 2);
    writer.character(L'-');
    writer.number(field(time.second), 2);
    writer.text(L" v");
    writer.text(version);
    writer.text(L" #");
    writer.number(processId, 1);
    writer.text(kExtension);
    // Any overflow empties the buffer instead of leaving a cut name, which would not match
    // isDumpOf.
    if (writer.overflow) {
        out[0] = L'\0';
        return 0;
    }
    out[writer.length] = L'\0';
    return writer.length;
}

bool isDumpOf(std::wstring_view name, std::wstring_view program) {
    // The name needs at least the program, a space, the 19-character time and ".dmp"; the version
    // and process id are not checked.
    const size_t minimum = program.size() + 1 + kTimePattern.size() + kExtension.size();
    if (name.size() < minimum || !name.starts_with(program) || name[program.size()] != L' ') return false;
    if (!name.ends_with(kExtension)) return false;
    const std::wstring_view time = timeOf(name, program);
    for (size_t i = 0; i < kTimePattern.size(); ++i) {
        const bool digit = time[i] >= L'0' && time[i] <= L'9';
        // A '#' position needs a digit; every other position must equal the pattern character
        // exactly.
        if (kTimePattern[i] == L'#' ? !digit : time[i] != kTimePattern[i]) return false;
    }
    return true;
}

std::vector<std::wstring> dumpsBeyond(std::vector<std::wstring> names, std::wstring_view program, size_t keep) {
    std::vector<std::wstring> dumps = dumpsNewestFirst(std::move(names), program);
    if (dumps.size() <= keep) return {};
    // The newest keep names are skipped; for example, five dumps with keep 2 leave the third to
    // fifth newest.
    std::vector<std::wstring> beyond(dumps.begin() + static_cast<std::ptrdiff_t>(keep), dumps.end());
    // Reversing puts the oldest first.
    std::reverse(beyond.begin(), beyond.end());
    return beyond;
}

std::optional<std::wstring> newestDump(std::vector<std::wstring> names, std::wstring_view program) {
    std::vector<std::wstring> dumps = dumpsNewestFirst(std::move(names), program);
    if (dumps.empty()) return std::nullopt;
    return dumps.front();
}

}  // namespace crash_report
