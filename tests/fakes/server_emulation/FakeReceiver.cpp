#include "FakeReceiver.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr char kDevicePrefix[] = "\\\\?\\hid#vid_28de&pid_2102&mi_00#";
constexpr wchar_t kLinkPrefix[] = L"\\??\\hid#vid_28de&pid_2102&mi_00#";
constexpr wchar_t kPipeObjectPrefix[] = L"\\Device\\NamedPipe\\";
constexpr wchar_t kPipeBase[] = L"talonix-receiver-";

// Many instances wait at once: clients opening back to back would otherwise
// find every instance busy (ERROR_PIPE_BUSY) before the accept thread, slow
// to wake under Wine, has made the next one. Four were not enough.
constexpr size_t kListeners = 16;
// Large enough that a test's reports never block the writer.
constexpr DWORD kPipeBuffer = 64 * 1024;
// Bounds on every wait of the server side, so that stop() cannot hang.
constexpr DWORD kIoWaitMs = 2000;
// How long a later instance's connect may be seen before the oldest one's
// until the order is given up on.
constexpr DWORD kOutOfOrderWaitMs = 50;

// The NT object manager types the link needs; the SDK headers keep them out
// of windows.h.
struct NtUnicodeString {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
struct NtObjectAttributes {
    ULONG Length;
    HANDLE RootDirectory;
    NtUnicodeString* ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using NtCreateSymbolicLinkObjectFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, NtObjectAttributes*, NtUnicodeString*);
constexpr ACCESS_MASK kSymbolicLinkAllAccess = 0xF0001;
constexpr ULONG kObjCaseInsensitive = 0x40;

NtUnicodeString ntString(std::wstring& text) {
    auto bytes = static_cast<USHORT>(text.size() * sizeof(wchar_t));
    return {bytes, bytes, text.data()};
}

std::wstring widen(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// DefineDosDevice cannot make a name this long under Wine (it reports
// success and creates nothing), so the link goes straight into \??\.
HANDLE createDeviceLink(const std::wstring& instance) {
    auto create = reinterpret_cast<NtCreateSymbolicLinkObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateSymbolicLinkObject")));
    if (!create) return nullptr;
    std::wstring name = kLinkPrefix + instance;
    std::wstring target = std::wstring(kPipeObjectPrefix) + kPipeBase + instance;
    NtUnicodeString ntName = ntString(name);
    NtUnicodeString ntTarget = ntString(target);
    NtObjectAttributes attributes = {sizeof attributes, nullptr, &ntName, kObjCaseInsensitive, nullptr, nullptr};
    HANDLE link = nullptr;
    if (create(&link, kSymbolicLinkAllAccess, &attributes, &ntTarget) < 0) return nullptr;
    return link;
}

}  // namespace

bool FakeReceiver::start(const std::string& instance) {
    if (acceptThread_.joinable()) return false;
    instance_ = instance;
    std::wstring wide = widen(instance);
    pipeName_ = L"\\\\.\\pipe\\" + std::wstring(kPipeBase) + wide;
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first instances exist before start() returns: a client may open
    // the device right away.
    while (stopEvent_ && listening_.size() < kListeners) {
        Listener* listener = listen();
        if (!listener) break;
        listening_.push_back(listener);
    }
    if (stopEvent_ && listening_.size() == kListeners) link_ = createDeviceLink(wide);
    if (!link_) {
        stop();
        return false;
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void FakeReceiver::stop() {
    if (stopEvent_) SetEvent(stopEvent_);
    if (acceptThread_.joinable()) acceptThread_.join();
    for (Listener* listener : listening_) closeListener(listener);
    listening_.clear();
    if (link_) CloseHandle(link_);
    link_ = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Closing the server end fails the clients' reads with a broken pipe.
        for (HANDLE client : clients_) CloseHandle(client);
        clients_.clear();
    }
    if (stopEvent_) CloseHandle(stopEvent_);
    stopEvent_ = nullptr;
}

std::string FakeReceiver::devicePath() const { return kDevicePrefix + instance_; }

bool FakeReceiver::waitForClients(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return connected_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return clients_.size() >= count; });
}

bool FakeReceiver::send(size_t client, const void* report, size_t size) {
    HANDLE pipe;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client >= clients_.size()) return false;
        pipe = clients_[client];
    }
    // On the heap: should the write never finish, the system may still
    // write to it after this returns, so it is then left allocated.
    auto* write = new OVERLAPPED{};
    write->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    BOOL ok = WriteFile(pipe, report, static_cast<DWORD>(size), nullptr, write);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(write->hEvent, kIoWaitMs) != WAIT_OBJECT_0) {
            CancelIo(pipe);
            if (WaitForSingleObject(write->hEvent, kIoWaitMs) != WAIT_OBJECT_0) return false;
        }
        ok = TRUE;
    }
    if (ok) ok = GetOverlappedResult(pipe, write, &written, FALSE);
    CloseHandle(write->hEvent);
    delete write;
    return ok && written == size;
}

FakeReceiver::Listener* FakeReceiver::listen() {
    auto* listener = new Listener;
    listener->pipe = CreateNamedPipeW(pipeName_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                      kPipeBuffer, kPipeBuffer, 0, nullptr);
    listener->connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (listener->pipe == INVALID_HANDLE_VALUE || !listener->connect.hEvent) {
        closeListener(listener);
        return nullptr;
    }
    if (!ConnectNamedPipe(listener->pipe, &listener->connect)) {
        DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            SetEvent(listener->connect.hEvent);
        } else if (error != ERROR_IO_PENDING) {
            closeListener(listener);
            return nullptr;
        }
    }
    return listener;
}

void FakeReceiver::closeListener(Listener* listener) {
    bool done = true;
    if (listener->pipe != INVALID_HANDLE_VALUE) {
        // Never GetOverlappedResult(TRUE) here: under Wine it can hang after
        // CancelIo. The event tells when the connect has let go.
        if (listener->connect.hEvent && WaitForSingleObject(listener->connect.hEvent, 0) != WAIT_OBJECT_0) {
            CancelIo(listener->pipe);
            done = WaitForSingleObject(listener->connect.hEvent, kIoWaitMs) == WAIT_OBJECT_0;
        }
        CloseHandle(listener->pipe);
    }
    if (!done) return;  // the system may still touch it
    if (listener->connect.hEvent) CloseHandle(listener->connect.hEvent);
    delete listener;
}

void FakeReceiver::accept(Listener* listener) {
    DWORD unused = 0;
    HANDLE client = INVALID_HANDLE_VALUE;
    if (GetOverlappedResult(listener->pipe, &listener->connect, &unused, FALSE)) {
        client = listener->pipe;
        listener->pipe = INVALID_HANDLE_VALUE;
    }
    closeListener(listener);
    if (Listener* next = listen()) listening_.push_back(next);
    // The client is counted only once the next instance listens: whoever
    // waits for it finds the receiver's own handles for it already made (a
    // test that watches handle values being reused needs this quiet).
    if (client != INVALID_HANDLE_VALUE) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clients_.push_back(client);
        }
        connected_.notify_all();
    }
}

void FakeReceiver::acceptLoop() {
    auto connected = [](Listener* listener, DWORD waitMs) {
        return WaitForSingleObject(listener->connect.hEvent, waitMs) == WAIT_OBJECT_0;
    };
    for (;;) {
        std::vector<HANDLE> waits{stopEvent_};
        for (Listener* listener : listening_) waits.push_back(listener->connect.hEvent);
        DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED || listening_.empty()) return;
        // Clients take the waiting instances oldest first, so the connected
        // ones are a run from the front of the queue. Only that run is taken:
        // a scan of the whole queue races with clients connecting meanwhile,
        // and could see a later instance connected but not an earlier one.
        size_t run = 0;
        while (run < listening_.size() && connected(listening_[run], 0)) ++run;
        if (run == 0) {
            // Woken by a later instance: the oldest one is most likely being
            // connected right now and is taken in the next round.
            if (connected(listening_.front(), kOutOfOrderWaitMs)) continue;
            // Else clients broke the order; take whoever has connected, or
            // the wait above would spin.
            for (Listener* listener : listening_) run += connected(listener, 0) ? 1 : 0;
            std::stable_partition(listening_.begin(), listening_.end(),
                                  [&](Listener* listener) { return connected(listener, 0); });
        }
        for (; run > 0; --run) {
            Listener* listener = listening_.front();
            listening_.pop_front();
            accept(listener);
        }
    }
}
