/*
 * Test helpers for the shared-memory tests. uniqueName keeps each test's sections apart from any
 * other process. RawSection maps a page-file section with bare Win32 calls, so a test can pre-fill
 * or inspect the bytes that the classes under test share. PrinterCapture points the shared-memory
 * printer at one mutex-guarded string: it clears the string when it starts and detaches the
 * printer when it ends. besideTests and inspectorPath locate files next to the test program.
 */
#include "SharedMemoryTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include "shared/Win32Kit.h"

std::wstring uniqueName(const wchar_t* what) {
    // The process id keeps names apart between processes, and the atomic counter keeps them apart
    // between calls. For example, process 1234's first call with "queue" yields
    // talonix-shm-test-1234-0-queue.
    static std::atomic<unsigned> counter{0};
    return L"talonix-shm-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
           what;
}

RawSection RawSection::create(const std::wstring& name, uint64_t bytes) {
    RawSection s;
    // The 64-bit size is split into high and low DWORDs, and the view then maps exactly that many
    // bytes.
    s.handle = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(bytes >> 32),
                                  static_cast<DWORD>(bytes), name.c_str());
    // base stays null when either call fails, and operator bool reports exactly that.
    if (s.handle) s.base = MapViewOfFile(s.handle, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(bytes));
    return s;
}

RawSection RawSection::open(const std::wstring& name) {
    RawSection s;
    s.handle = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    // A size of 0 maps the whole existing section, whatever its length.
    if (s.handle) s.base = MapViewOfFile(s.handle, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    return s;
}

bool RawSection::exists(const std::wstring& name) {
    // The temporary owner closes the probe handle at once, so the check itself never keeps a
    // section alive.
    return static_cast<bool>(kit::UniqueHandle(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str())));
}

// Both members of the source are nulled, so its destructor releases nothing.
RawSection::RawSection(RawSection&& other) noexcept : handle(other.handle), base(other.base) {
    other.handle = nullptr;
    other.base = nullptr;
}

RawSection::~RawSection() {
    const kit::UniqueHandle section(handle);
    const kit::UniqueMappedView view(base);  // unmapped before the section's handle is closed
}

uint32_t RawSection::u32(size_t offset) const {
    uint32_t value;
    // memcpy reads four bytes in host order at any offset without an aligned access. No bounds
    // check is made, so offset + 4 must lie inside the view.
    memcpy(&value, bytes() + offset, sizeof value);
    return value;
}

void RawSection::setU32(size_t offset, uint32_t value) { memcpy(bytes() + offset, &value, sizeof value); }

namespace {
// Every capture shares this one buffer, and the lock guards it against printer calls from other
// threads.
std::mutex capturedLock;
std::string captured;
void capture(const char* text) {
    std::lock_guard<std::mutex> hold(capturedLock);
    captured += text;
}
}  // namespace

PrinterCapture::PrinterCapture() {
    {
        std::lock_guard<std::mutex> hold(capturedLock);
        captured.clear();
    }
    setSharedMemoryPrinter(capture);
}

PrinterCapture::~PrinterCapture() { setSharedMemoryPrinter(nullptr); }

std::string PrinterCapture::text() const {
    std::lock_guard<std::mutex> hold(capturedLock);
    return captured;
}

std::wstring besideTests(const wchar_t* file) {
    wchar_t path[MAX_PATH + 1] = {};
    // The path is cut at MAX_PATH. The folder keeps everything up to and including the last
    // separator.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + file;
}

std::wstring inspectorPath() {
    std::wstring here = besideTests(L"talonix-shm-inspector.exe");
    if (GetFileAttributesW(here.c_str()) != INVALID_FILE_ATTRIBUTES) return here;
    // A 64-bit test build has no tool of its own: the installed 32-bit one
    // reads its sections across the architectures, as in the field.
    std::wstring installed = L"Z:" + std::wstring(TALONIX_DIST_DIR, TALONIX_DIST_DIR + strlen(TALONIX_DIST_DIR)) +
                             L"/tools/talonix-shm-inspector.exe";
    for (wchar_t& c : installed)
        if (c == L'/') c = L'\\';
    if (GetFileAttributesW(installed.c_str()) != INVALID_FILE_ATTRIBUTES) return installed;
    // An empty result lets a test skip when neither tool is present.
    return L"";
}
