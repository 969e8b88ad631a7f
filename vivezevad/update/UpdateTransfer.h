// The update's HTTPS transfers: one libcurl easy handle, used for the
// version text and then for the archive. Every transfer is bounded (connect
// and total time, a stall limit, a size cap), goes over HTTPS only (also
// through redirects), verifies the server's certificate, and counts as
// failed unless the server answered with a 2xx status: an error page is
// never taken for the content.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace update {

struct TransferLimits {
    long connectTimeoutMs;  // connection and TLS handshake
    long totalTimeoutMs;    // the whole transfer
    long stallSeconds;      // ended when less than a byte a second arrives for this long (0: no such limit)
    uint64_t maxBytes;      // the content's size cap
};

// The version text: a few bytes, and start-up waits for it.
inline constexpr TransferLimits kVersionLimits{3000, 5000, 0, 64 * 1024};
// The archive: the user asked for it and sees its progress in the console.
inline constexpr TransferLimits kArchiveLimits{10000, 30 * 60 * 1000, 30, 256ull * 1024 * 1024};

struct TransferResult {
    bool ok = false;
    long status = 0;      // the HTTP status, 0 when none came
    uint64_t bytes = 0;   // content bytes received
    std::string problem;  // what went wrong, for the log
};

// Told of the bytes received so far and the announced total (0 if unknown).
using ProgressListener = std::function<void(uint64_t received, uint64_t total)>;

class UpdateTransfer {
public:
    // `caFile` names a file of CA certificates (PEM) to verify servers with
    // instead of the system's store; empty for the system's.
    explicit UpdateTransfer(std::string caFile = "");
    ~UpdateTransfer();
    UpdateTransfer(const UpdateTransfer&) = delete;
    UpdateTransfer& operator=(const UpdateTransfer&) = delete;

    bool valid() const { return handle_ != nullptr; }
    void release();  // frees the handle; the transfers then fail

    TransferResult fetchText(const std::string& url, const TransferLimits& limits, std::string& text);
    // Writes the content into `file` (an open handle, written from its
    // current position).
    TransferResult download(const std::string& url, HANDLE file, const TransferLimits& limits,
                            const ProgressListener& progress);

private:
    using Sink = std::function<bool(const char* data, size_t size)>;
    TransferResult perform(const std::string& url, const TransferLimits& limits, const Sink& sink,
                           const ProgressListener& progress);

    void* handle_ = nullptr;  // CURL*
    std::string caFile_;
};

}  // namespace update
