// The small Win32 kit every deliverable shares (the companion, the hook
// library, the device simulator, the tools): owners of handles and other
// resources, the lock, a steady clock, and text conversions named by their
// code page. Header-only, with nothing but the system's own headers and the
// portable steady clock beside it (SteadyClock.h, kit::steadyNanoseconds).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "SteadyClock.h"

namespace kit {

// A move-only owner of one resource. `Traits` names the type, what counts
// as no resource, and how one is given back.
template <typename Traits>
class UniqueResource {
public:
    using Type = typename Traits::Type;

    UniqueResource() = default;
    explicit UniqueResource(Type value) : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    Type get() const { return value_; }
    explicit operator bool() const { return Traits::valid(value_); }
    // Gives up ownership without closing.
    Type release() { return std::exchange(value_, Traits::none()); }
    // Closes what is held (the caller's last error is kept: a close is
    // never the reason a call failed) and holds `value` instead.
    void reset(Type value = Traits::none()) {
        if (Traits::valid(value_)) {
            const DWORD error = GetLastError();
            Traits::close(value_);
            SetLastError(error);
        }
        value_ = value;
    }
    // Closes what is held now and tells whether the close succeeded (for a
    // file written to, a failed close can mean data that never landed).
    bool close() {
        const bool closed = !Traits::valid(value_) || Traits::close(value_);
        value_ = Traits::none();
        return closed;
    }
    // For functions that hand a new resource out through a pointer.
    Type* put() {
        reset();
        return &value_;
    }

private:
    Type value_ = Traits::none();
};

// Kernel handles: both null and INVALID_HANDLE_VALUE mean none (functions
// disagree on which one they return for a failure).
struct HandleTraits {
    using Type = HANDLE;
    static Type none() { return nullptr; }
    static bool valid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool close(Type h) { return CloseHandle(h) != FALSE; }
};
struct FindTraits {
    using Type = HANDLE;
    static Type none() { return INVALID_HANDLE_VALUE; }
    static bool valid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static bool close(Type h) { return FindClose(h) != FALSE; }
};
struct ModuleTraits {
    using Type = HMODULE;
    static Type none() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static bool close(Type h) { return FreeLibrary(h) != FALSE; }
};
struct RegistryKeyTraits {
    using Type = HKEY;
    static Type none() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static bool close(Type h) { return RegCloseKey(h) == ERROR_SUCCESS; }
};
struct MappedViewTraits {
    using Type = void*;
    static Type none() { return nullptr; }
    static bool valid(Type p) { return p != nullptr; }
    static bool close(Type p) { return UnmapViewOfFile(p) != FALSE; }
};
struct MemoryDcTraits {
    using Type = HDC;
    static Type none() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static bool close(Type h) { return DeleteDC(h) != FALSE; }
};
struct GdiObjectTraits {
    using Type = HGDIOBJ;
    static Type none() { return nullptr; }
    static bool valid(Type h) { return h != nullptr; }
    static bool close(Type h) { return DeleteObject(h) != FALSE; }
};

using UniqueHandle = UniqueResource<HandleTraits>;
using UniqueFindHandle = UniqueResource<FindTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueRegistryKey = UniqueResource<RegistryKeyTraits>;
using UniqueMappedView = UniqueResource<MappedViewTraits>;
using UniqueMemoryDc = UniqueResource<MemoryDcTraits>;
using UniqueGdiObject = UniqueResource<GdiObjectTraits>;

// Starts a thread that runs on its own (nobody waits for it); false, with
// the reason in GetLastError(), when it could not start.
inline bool startDetachedThread(LPTHREAD_START_ROUTINE body, void* argument, SIZE_T stackBytes = 0, DWORD flags = 0,
                                DWORD* id = nullptr) {
    return static_cast<bool>(UniqueHandle(CreateThread(nullptr, stackBytes, body, argument, flags, id)));
}

// A window's device context, given back to its window.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// Holds a slim reader/writer lock exclusively for the life of a scope.
class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock_;
};

// Text between a code page's bytes and UTF-16. Bytes that are not valid in
// the code page become U+FFFD (UTF-8) or the page's own default; with
// MB_ERR_INVALID_CHARS in `flags` such text gives nothing instead.
inline std::wstring wideFromCodePage(UINT codePage, std::string_view text, DWORD flags = 0) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// `lossy` (when given) is set when a character has no form in the code
// page (UTF-8 has one for every character).
inline std::string codePageFromWide(UINT codePage, std::wstring_view text, bool* lossy = nullptr) {
    if (lossy) *lossy = false;
    if (text.empty()) return {};
    const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
    // Asked whether it is lossy, a look-alike ("best fit") counts as lost.
    const DWORD flags = lossy && !utf ? WC_NO_BEST_FIT_CHARS : 0;
    // Only asked for: where the code page in force is UTF-8 (the ANSI page
    // may be), the system refuses a conversion that asks.
    BOOL usedDefault = FALSE;
    BOOL* const used = lossy && !utf ? &usedDefault : nullptr;
    const int length =
        WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, used);
    if (length <= 0) return {};
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        used);
    if (lossy) *lossy = usedDefault != FALSE;
    return bytes;
}

inline std::wstring wideFromUtf8(std::string_view text) { return wideFromCodePage(CP_UTF8, text); }
// Nothing for text that is not valid UTF-8.
inline std::wstring wideFromStrictUtf8(std::string_view text) {
    return wideFromCodePage(CP_UTF8, text, MB_ERR_INVALID_CHARS);
}
// One character per byte, as ISO 8859-1 reads it.
inline std::wstring wideFromLatin1(std::string_view text) {
    std::wstring wide(text.size(), L'\0');
    for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);  // char may be signed
    return wide;
}
inline std::string utf8FromWide(std::wstring_view text) { return codePageFromWide(CP_UTF8, text); }
// The system's ANSI code page: what the "A" functions and old files use.
inline std::wstring wideFromAnsi(std::string_view text) { return wideFromCodePage(CP_ACP, text); }
inline std::string ansiFromWide(std::wstring_view text, bool* lossy = nullptr) {
    return codePageFromWide(CP_ACP, text, lossy);
}

}  // namespace kit
