// The call log: one line per export call, written straight to the file
// (one WriteFile per line, nothing buffered) so that readers can follow it
// while the program runs. Not synchronised: the simulator's lock guards it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/Win32Kit.h"

namespace talonix_sim {

class CallLog {
public:
    // Creates or truncates the file and writes the header line. A log that
    // cannot be opened stays closed and every write is dropped.
    void open(const std::wstring& path);
    void close() { file_.reset(); }
    bool isOpen() const { return static_cast<bool>(file_); }

    // Writes `line` plus CRLF.
    void write(std::string_view line);
    // Writes "<qpc> <text>" for a call.
    void call(int64_t qpc, std::string_view text);
    // Writes "# <text>" for an event that is not a call.
    void note(std::string_view text);

private:
    kit::UniqueHandle file_;
};

int64_t qpcNow();
int64_t qpcFrequency();

// "%.6g", with ".0" appended when the text shows no fraction, exponent,
// nan or inf: 0 -> "0.0", 1.5 -> "1.5".
std::string formatSeconds(float seconds);
std::string formatPointer(const void* pointer);  // "0x0012ab34"

}  // namespace talonix_sim
