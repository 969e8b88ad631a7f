/*
 * Formats the logger's pieces into fixed buffers supplied by the caller. The level, elapsed and
 * message columns are built first and then joined into an HTML or a plain row; the heads start a
 * new file. Every snprintf length passes through written, so output that was cut still reports
 * only the bytes actually in the buffer.
 */
#include "LogFormat.h"

#include "HookLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hooklog {
namespace {

const char* const kColorNames[16] = {
    "Black", "DarkBlue", "Green",       "CadetBlue", "SaddleBrown", "Purple",    "Khaki",  "LightGray",
    "Gray",  "Blue",     "GreenYellow", "Turquoise", "Red",         "LightPink", "Yellow", "White",
};

// snprintf's length, limited to what actually fits.
size_t written(int length, size_t size) {
    // snprintf returns the length it would have written, so a 20-character result in a 16-byte
    // buffer counts as 15, the bytes before the terminator. A negative length or an empty buffer
    // counts as nothing written.
    if (length < 0 || size == 0) return 0;
    return std::min(static_cast<size_t>(length), size - 1);
}

}  // namespace

// The cast to unsigned keeps negative indexes in range: -1 becomes 0xFFFFFFFF, which modulo 16 is
// 15, White.
const char* colorName(int index) { return kColorNames[static_cast<unsigned>(index) % 16]; }

// LOG_RESET_ELAPSED alone is enough to show the column.
bool showsElapsed(uint32_t flags) { return (flags & (LOG_ELAPSED | LOG_RESET_ELAPSED)) != 0; }

void levelColumn(LevelColumn& out, int level, uint32_t flags) {
    out[0] = '\0';
    // Sixteen bytes hold any int: "[-2147483648] " is 14 characters plus the terminator.
    if (flags & LOG_LEVEL_PREFIX) std::snprintf(out, sizeof out, "[%d] ", level);
}

uint64_t elapsedNanoseconds(uint64_t ticks, double ticksPerNanosecond) {
    // The negated test also rejects NaN, so a zero or invalid rate yields 0 instead of dividing.
    if (!(ticksPerNanosecond > 0.0)) return 0;
    const double nanoseconds = static_cast<double>(ticks) / ticksPerNanosecond;
    // 2^64: the first value that no longer converts.
    if (nanoseconds >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(nanoseconds);
}

void elapsedColumn(ElapsedColumn& out, uint64_t nanoseconds) {
    std::snprintf(out, sizeof out, "(% 15.8f ms) ", static_cast<double>(nanoseconds) / 1000000.0);
}

void messageColumn(MessageColumn& out, int level, uint32_t flags, const char* text) {
    size_t offset = 0;
    // The indent is capped at kMessageColumnMax; with LOG_INDENT, level 4 starts the text at byte
    // 4.
    if ((flags & LOG_INDENT) && level > 0) offset = std::min(static_cast<size_t>(level), kMessageColumnMax);
    // strnlen stops at the room left after the indent, so offset plus length never passes 1024 and
    // out[end] stays inside the 1025-byte buffer. A null text gives an all-space column.
    const size_t length = text ? strnlen(text, kMessageColumnMax - offset) : 0;
    // Short text is padded: "ok" at offset 0 gives 15 bytes, "ok" and 13 spaces.
    const size_t end = std::max(offset + length, kMessageColumnWidth);
    std::memset(out, ' ', end);
    if (length) std::memcpy(out + offset, text, length);
    out[end] = '\0';
}

size_t htmlRow(Row& out, const char* level, const char* elapsed, const char* message, int color, int background) {
    // Each piece is appended at the running length with the space left. Once the buffer is full,
    // later pieces write only a terminator and add 0, so the length stops at sizeof out - 1.
    size_t length = written(std::snprintf(out, sizeof out, "<tr>"), sizeof out);
    // Empty level and elapsed columns leave out their cells entirely.
    if (*level)
        length += written(std::snprintf(out + length, sizeof out - length, "<td>%s</td>", level), sizeof out - length);
    if (*elapsed)
        length += written(std::snprintf(out + length, sizeof out - length, "<td><pre>%s</pre></td>", elapsed),
                          sizeof out - length);
    length += written(std::snprintf(out + length, sizeof out - length,
                                    "<td><pre style=\"color:%s; background-color:%s;\">%s</pre></td></tr>\n",
                                    colorName(color), colorName(background), message),
                      sizeof out - length);
    return length;
}

size_t plainRow(Row& out, const char* level, const char* elapsed, const char* message) {
    return written(std::snprintf(out, sizeof out, "%s%s%s\n", level, elapsed, message), sizeof out);
}

size_t htmlHead(char* out, size_t size, const char* path, const char* time) {
    return written(std::snprintf(out, size,
                                 "<!DOCTYPE html>\n"
                                 "<html lang=\"en\">\n"
                                 "<style>\n"
                                 "span { font-family: monospace; }\n"
                                 "body { color: White; background-color: Black; font-family: monospace; }\n"
                                 "pre { color: White; background-color: Black; font-family: monospace; "
                                 "margin: 0em 0px 0em 0px; }\n"
                                 "</style>\n"
                                 "<meta charset=\"UTF-8\">\n"
                                 "<title>Hook log - %s</title>\n"
                                 "<body>\n"
                                 "<table>\n"
                                 "<span style=\"color:White;\">\n<br><b>== %s ==</b><br><br></span>\n",
                                 path, time),
                   size);
}

size_t plainHead(char* out, size_t size, const char* time) {
    // 156 dashes form the rule above the plain head's time line.
    char rule[157];
    std::memset(rule, '-', 156);
    rule[156] = '\0';
    return written(std::snprintf(out, size, "%s\n== %s ==\n\n", rule, time), size);
}

}  // namespace hooklog
