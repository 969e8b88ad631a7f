// The log on disk that a user can send: "<base>.log" in a folder of its own,
// with the previous ones kept as "<base>.1.log" (the newest) up to
// "<base>.<keep-1>.log". Every run starts a new file, so the last runs are
// kept whole; a file that grows past its size goes the same way mid-run.
// Used by one thread at a time (the log's writer thread).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/Win32Kit.h"

class RotatingLogFile {
public:
    struct Limits {
        uint64_t maxFileBytes = 2u << 20;
        int keptFiles = 5;  // the current one included
    };

    RotatingLogFile(std::wstring folder, std::wstring baseName, Limits limits);
    RotatingLogFile(std::wstring folder, std::wstring baseName) : RotatingLogFile(folder, baseName, Limits{}) {}
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Makes the folder, moves the earlier files down one place and starts a
    // new file; false (GetLastError tells why) when the folder cannot be
    // written: writes then do nothing.
    bool open();
    // Appends; starts the next file first when this one would pass its size.
    void write(std::string_view bytes);
    // Appends from any thread, without starting the next file: for the one
    // line a crash writes while the log's own writer may be stuck.
    void writeUnqueued(std::string_view bytes) const;

    // "<folder>\<base>.log" for 0, "<folder>\<base>.<n>.log" for n.
    std::wstring fileName(int generation) const;

private:
    bool startFile();
    void shiftOlderFiles();

    std::wstring folder_;
    std::wstring baseName_;
    Limits limits_;
    kit::UniqueHandle file_;
    uint64_t written_ = 0;
};

// The folder of the companion's own logs: "Talonix Vivezevad\Logs" in the
// user's local application data; empty when Windows does not say where that is.
std::wstring companionLogFolder();
