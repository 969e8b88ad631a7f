// Helpers of the shared-memory tests: section names of their own, raw views
// of sections that bypass the classes under test, captured failure texts
// and child processes with their output.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "shared/SharedMemory.h"

// A section name no other process uses: a running companion's sections
// stay out of these tests.
std::wstring uniqueName(const wchar_t* what);

// A page-file section made or opened with plain Win32 calls and mapped whole,
// playing the other process's part.
class RawSection {
public:
    static RawSection create(const std::wstring& name, uint64_t bytes);
    static RawSection open(const std::wstring& name);  // existing only
    static bool exists(const std::wstring& name);
    RawSection(RawSection&& other) noexcept;
    RawSection& operator=(RawSection&&) = delete;
    ~RawSection();

    explicit operator bool() const { return base != nullptr; }
    uint8_t* bytes() const { return static_cast<uint8_t*>(base); }
    uint32_t u32(size_t offset) const;
    void setU32(size_t offset, uint32_t value);

private:
    RawSection() = default;
    HANDLE handle = nullptr;
    void* base = nullptr;
};

// Routes the sections' failure texts into `text` while it lives.
class PrinterCapture {
public:
    PrinterCapture();
    ~PrinterCapture();
    std::string text() const;
};

#include "ProgramRun.h"

std::wstring besideTests(const wchar_t* file);  // a file in the test program's folder
// The inspector tool; empty when this build has none.
std::wstring inspectorPath();
