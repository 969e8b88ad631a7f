// A move-only owner of a kernel handle (event, thread, file).
#pragma once

#include <windows.h>

namespace talonix_sim {

class UniqueHandle {
public:
    UniqueHandle() = default;
    // INVALID_HANDLE_VALUE is stored as null, so a failed CreateFile and a failed CreateEvent both
    // read as empty through operator bool.
    explicit UniqueHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        // Closes the handle held now, then takes over the other's, leaving the other empty.
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE release() {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    // Closes any handle held before storing the new one; called with no argument it only closes.
    void reset(HANDLE handle = nullptr) {
        if (handle_) CloseHandle(handle_);
        handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace talonix_sim
