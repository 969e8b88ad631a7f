/*
 * Runs the update's HTTPS transfers through one libcurl easy handle, created in the constructor
 * after a once-per-process global init. fetchText and download each wrap their destination in a
 * sink and call perform. perform resets the handle, applies the HTTPS-only, certificate and limit
 * options, and runs the transfer. The receive and reportProgress callbacks share a TransferState
 * that lives in perform's frame. The result reports the first problem in this order: size cap,
 * sink failure, libcurl error, then a non-2xx status.
 */
#include "UpdateTransfer.h"

#include <curl/curl.h>

namespace update {

namespace {

// This state is reached only through the WRITEDATA and XFERINFODATA pointers set in perform, and
// it lives only while curl_easy_perform runs.
struct TransferState {
    const std::function<bool(const char*, size_t)>* sink;
    const ProgressListener* progress;
    uint64_t maxBytes;
    uint64_t received = 0;
    bool tooLarge = false;
    bool sinkFailed = false;
};

size_t receive(char* data, size_t size, size_t count, void* context) {
    auto* state = static_cast<TransferState*>(context);
    const size_t bytes = size * count;
    // The cap is checked before the sink sees the chunk. With a cap of 65536, 65000 bytes received
    // and a 1000-byte chunk, 66000 exceeds the cap and no part of that chunk is written.
    if (state->received + bytes > state->maxBytes) {
        state->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    if (!(*state->sink)(data, bytes)) {
        state->sinkFailed = true;
        return 0;
    }
    state->received += bytes;
    return bytes;
}

// Negative counts are clamped to 0, and returning 0 lets the transfer continue.
int reportProgress(void* context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* state = static_cast<TransferState*>(context);
    if (*state->progress)
        (*state->progress)(static_cast<uint64_t>(now < 0 ? 0 : now), static_cast<uint64_t>(total < 0 ? 0 : total));
    return 0;
}

std::string sizeText(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

}  // namespace

UpdateTransfer::UpdateTransfer(std::string caFile) : caFile_(std::move(caFile)) {
    // A failed global init leaves handle_ null, so valid() is false and perform answers "no
    // transfer handle".
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised == CURLE_OK) handle_ = curl_easy_init();
}

UpdateTransfer::~UpdateTransfer() { release(); }

void UpdateTransfer::release() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = nullptr;
}

TransferResult UpdateTransfer::fetchText(const std::string& url, const TransferLimits& limits, std::string& text) {
    text.clear();
    Sink append = [&text](const char* data, size_t size) {
        text.append(data, size);
        return true;
    };
    TransferResult result = perform(url, limits, append, nullptr);
    // A partial body or error page is discarded, so the caller gets text only on success.
    if (!result.ok) text.clear();
    return result;
}

TransferResult UpdateTransfer::download(const std::string& url, HANDLE file, const TransferLimits& limits,
                                        const ProgressListener& progress) {
    Sink write = [file](const char* data, size_t size) {
        while (size > 0) {
            DWORD written = 0;
            // WriteFile may write less than asked, so the loop continues with the rest. Zero bytes
            // written counts as failure rather than looping forever.
            if (!WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) return false;
            data += written;
            size -= written;
        }
        return true;
    };
    return perform(url, limits, write, progress);
}

TransferResult UpdateTransfer::perform(const std::string& url, const TransferLimits& limits, const Sink& sink,
                                       const ProgressListener& progress) {
    TransferResult result;
    CURL* curl = static_cast<CURL*>(handle_);
    if (!curl) {
        result.problem = "no transfer handle";
        return result;
    }
    // The same handle serves every transfer (and keeps its connection):
    // each one starts from the defaults.
    curl_easy_reset(curl);
    TransferState state{&sink, &progress, limits.maxBytes};
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Talonix Vivezevad updater");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    if (limits.stallSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    }
    // This lets libcurl refuse early when the announced size is over the cap. receive still
    // enforces the cap when no size is announced.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    // The progress meter stays off unless a listener was given.
    if (progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, reportProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    }

    const CURLcode code = curl_easy_perform(curl);
    // The status is read even after a failure and stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.bytes = state.received;
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);  // `error` goes with this frame

    // These flags are checked before `code`, because refusing a chunk in receive surfaces as a
    // generic write error that would otherwise hide the reason.
    if (state.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.problem = "the content is larger than the limit of " + sizeText(limits.maxBytes);
    } else if (state.sinkFailed) {
        result.problem = "the content could not be written";
    } else if (code != CURLE_OK) {
        result.problem = std::string(curl_easy_strerror(code)) + (error[0] ? std::string(": ") + error : "");
    } else if (result.status < 200 || result.status >= 300) {
        result.problem = "the server answered with HTTP status " + std::to_string(result.status);
    } else {
        result.ok = true;
    }
    return result;
}

}  // namespace update
