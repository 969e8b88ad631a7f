// A stand-in for the tracked controllers' radio receiver inside the VR
// server emulation: a named pipe reachable under a receiver HID device
// path, so that CreateFileA("\\?\hid#vid_28de&pid_2102&mi_00#...") opens it
// and ReadFile (synchronous or overlapped) returns the reports a test sends.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeReceiver {
public:
    FakeReceiver() = default;
    ~FakeReceiver() { stop(); }
    FakeReceiver(const FakeReceiver&) = delete;
    FakeReceiver& operator=(const FakeReceiver&) = delete;

    // Creates the pipe and the device-path link. `instance` tells apart the
    // receivers of one process (and of processes that run one after the
    // other); it ends the device path after the receiver prefix.
    bool start(const std::string& instance);
    void stop();

    // "\\?\hid#vid_28de&pid_2102&mi_00#<instance>"
    std::string devicePath() const;

    // Clients are numbered in the order they connected, from 0.
    bool waitForClients(size_t count, DWORD timeoutMs);
    // Queues one report for that client's next read. The pipe carries bytes:
    // a read larger than one report takes as many queued ones as fit.
    bool send(size_t client, const void* report, size_t size);

private:
    // One pipe instance waiting for its client.
    struct Listener {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        OVERLAPPED connect = {};
    };

    Listener* listen();
    void closeListener(Listener* listener);
    // Hands a connected instance to the clients and makes a new one wait.
    void accept(Listener* listener);
    void acceptLoop();

    std::string instance_;
    std::wstring pipeName_;
    HANDLE link_ = nullptr;
    HANDLE stopEvent_ = nullptr;
    // Owned by the accept thread while it runs; oldest first.
    std::deque<Listener*> listening_;
    std::thread acceptThread_;
    std::mutex mutex_;
    std::condition_variable connected_;
    std::vector<HANDLE> clients_;
};
