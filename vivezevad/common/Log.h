// The companion's log. Every line goes to standard output, which start-up
// binds to the hidden console. When the environment variable
// TALONIX_LOG_FILE names a file, every line is also appended to it (narrow
// lines byte for byte, as on the console; wide lines as UTF-8), so that a
// developer or a test can read the log without the console.
#pragma once

void openLogFile();  // reads TALONIX_LOG_FILE; harmless when unset

// printf-style lines; the text is written exactly as formatted.
void logLine(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void logLineW(const wchar_t* format, ...);
