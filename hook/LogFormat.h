// The logger's text: its columns, HTML and plain rows and file heads.
// Everything is formatted into fixed buffers on the caller's stack, since
// lines are written from inside file detours on arbitrary threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hooklog {

// The message column is at least this wide (padded with spaces)...
constexpr size_t kMessageColumnWidth = 15;
// ...and holds at most this many bytes of text; the rest is cut.
constexpr size_t kMessageColumnMax = 1024;

using LevelColumn = char[16];
using ElapsedColumn = char[48];
using MessageColumn = char[kMessageColumnMax + 1];
// Large enough for a full HTML row around a full message column.
using Row = char[kMessageColumnMax + 512];

// HTML name of a console colour index (taken modulo 16).
const char* colorName(int index);

// True when the flags ask for the elapsed column.
bool showsElapsed(uint32_t flags);

// "[level] " with LOG_LEVEL_PREFIX, else empty.
void levelColumn(LevelColumn& out, int level, uint32_t flags);

// Time-stamp counter ticks as whole nanoseconds; 0 while the clock is not
// calibrated, saturated rather than overflowing.
uint64_t elapsedNanoseconds(uint64_t ticks, double ticksPerNanosecond);

// "(% 15.8f ms) " of the nanoseconds.
void elapsedColumn(ElapsedColumn& out, uint64_t nanoseconds);

// The formatted text over a run of spaces, starting at offset level when
// LOG_INDENT is set; padded to kMessageColumnWidth, cut at kMessageColumnMax.
void messageColumn(MessageColumn& out, int level, uint32_t flags, const char* text);

// One log file line, newline included; the empty columns are left out of
// the HTML row. Return the length written.
size_t htmlRow(Row& out, const char* level, const char* elapsed, const char* message, int color, int background);
size_t plainRow(Row& out, const char* level, const char* elapsed, const char* message);

// The start of a freshly opened log file; time is the local time as text.
// Return the length written (cut to size - 1 when out is too small).
size_t htmlHead(char* out, size_t size, const char* path, const char* time);
size_t plainHead(char* out, size_t size, const char* time);

}  // namespace hooklog
