// "Settings.txt" on disk: read once at start-up, written whole (temporary
// file, flushed, moved into place) whenever a setting changes. Main thread.
#pragma once

#include "ProgramSettings.h"

class ProgramSettingsFile {
public:
    // Reads the file; a missing one means the defaults, a malformed line is
    // logged once and kept for the next write.
    void load();
    const ProgramSettings& settings() const { return current_.settings; }
    // Changes the settings and writes the file; false (and a log line) when
    // it could not be written: the change then holds for this run only.
    bool change(const ProgramSettings& settings);

private:
    ProgramSettingsText current_;
};

ProgramSettingsFile& programSettings();
