/*
 * talonix.h - the Talonix Vivezevad native-game SDK, version 1.0
 *
 * Kicks and rumbles on Talonix recoil devices, and their battery level, from a
 * game, through the Talonix Vivezevad companion that runs beside it. One
 * header, usable from C and C++, nothing needed beyond Win32 (Windows Vista or
 * later); 32- and 64-bit games alike.
 *
 * Drop it in: in exactly ONE C or C++ file of the game write
 *
 *     #define TALONIX_IMPLEMENTATION
 *     #include "talonix.h"
 *
 * and include it plainly everywhere else.
 *
 * C:
 *     talonix_client *talonix;
 *     if (talonix_connect(&talonix) != TALONIX_OK) ...;      // at start-up
 *     talonix_kick(talonix, 200, TALONIX_TARGET_RIFLES);       // in the frame
 *     talonix_rumble(talonix, 120, 300, TALONIX_TARGET_VEST);
 *     talonix_close(talonix);                                  // at exit
 *
 * C++ (RAII, enum class targets):
 *     talonix::Client talonix;
 *     talonix.kick(200, talonix::Target::Rifles);
 *
 * The calls never hold up the game. talonix_connect returns at once, whether
 * the companion runs or not: a worker thread of the library's own connects,
 * makes the handshake, and connects again whenever the companion starts
 * later, closes or restarts. talonix_kick and talonix_rumble only put the
 * request into a small queue (no allocation, no system call but the wake-up
 * of the worker) and return; the worker writes it to the companion's pipe. A
 * request that cannot be written within TALONIX_MAX_DELAY_MS (the companion
 * is absent, starting or not reading) is dropped and counted: a late recoil
 * is worse than none. Every function may be called from any thread at any
 * time, except that talonix_close must be the last call on a client.
 *
 * The pipe protocol underneath is described in PROTOCOL.md beside this file.
 */
#ifndef TALONIX_H
#define TALONIX_H

#include <windows.h>

#if defined(_WIN32_WINNT) && _WIN32_WINNT < 0x0600
#error "talonix.h needs Windows Vista or later: define _WIN32_WINNT as 0x0600 or more"
#endif

#define TALONIX_SDK_VERSION_MAJOR 1
#define TALONIX_SDK_VERSION_MINOR 0

/* A request not written to the companion's pipe within this many
   milliseconds of its call is dropped. */
#define TALONIX_MAX_DELAY_MS 50
/* Requests waiting for the worker at most; further ones are refused
   (TALONIX_ERROR_QUEUE_FULL) unless the oldest waiting one is already late. */
#define TALONIX_QUEUE_CAPACITY 256

#define TALONIX_MAX_POWER 255
#define TALONIX_MAX_RUMBLE_MS 9999

#ifdef __cplusplus
extern "C" {
#endif

/* Which devices a request is for. The values are the protocol's target
   bytes. While the user has chosen "All" as the companion's targeted channel,
   every request goes once to all devices whatever its target. */
typedef enum talonix_target {
    TALONIX_TARGET_EVERY_CHANNEL = 1, /* the six named channels */
    TALONIX_TARGET_RIFLES = 2,        /* "Rifle Butt" and "Rifle Bolt" */
    TALONIX_TARGET_RIFLE_BUTT = 3,
    TALONIX_TARGET_RIFLE_BOLT = 4,
    TALONIX_TARGET_PISTOL_1 = 5,
    TALONIX_TARGET_PISTOL_2 = 6,
    TALONIX_TARGET_OTHER = 7,
    TALONIX_TARGET_VEST = 8
} talonix_target;

typedef enum talonix_error {
    TALONIX_OK = 0,
    TALONIX_ERROR_INVALID_ARGUMENT = 1, /* no client, power not 0..255, duration not 1..9999 ms, unknown target */
    TALONIX_ERROR_QUEUE_FULL = 2,       /* the request was dropped (and counted): the queue is full */
    TALONIX_ERROR_NO_BATTERY_LEVEL = 3, /* not connected, or the companion has not answered yet */
    TALONIX_ERROR_TIMEOUT = 4,          /* talonix_flush: requests still waiting when the time was up */
    TALONIX_ERROR_OUT_OF_MEMORY = 5,
    TALONIX_ERROR_SYSTEM = 6 /* Windows refused a thread or an event; GetLastError tells more */
} talonix_error;

/* What became of the requests so far. Every kick or rumble call that
   returned TALONIX_OK ends up counted once in `sent` or `dropped_late`. */
typedef struct talonix_stats {
    unsigned long requests;           /* kicks and rumbles taken into the queue */
    unsigned long sent;               /* written whole to the companion's pipe */
    unsigned long dropped_late;       /* not written within TALONIX_MAX_DELAY_MS of their call */
    unsigned long dropped_queue_full; /* refused at the call: the queue was full */
    unsigned long connections;        /* connections made to the companion, reconnections included */
    int connected;                    /* 1 while connected to the companion */
} talonix_stats;

typedef struct talonix_client talonix_client;

/* Makes a client and starts its worker, which connects to the companion now
   or as soon as it runs. Returns at once. */
talonix_error talonix_connect(talonix_client **client);
/* The same for a pipe of another name (tests, tools). */
talonix_error talonix_connect_pipe(talonix_client **client, const wchar_t *pipe_name);

/* A recoil kick of `power` 0..255. */
talonix_error talonix_kick(talonix_client *client, int power, talonix_target target);
/* A rumble of `power` 0..255 for `milliseconds` 1..9999. */
talonix_error talonix_rumble(talonix_client *client, int power, int milliseconds, talonix_target target);

/* The battery level (0..255; the devices report percent) that the companion
   last reported on this connection. Never waits: the first reading arrives
   a few milliseconds after connecting, and a reading older than 5 s is
   renewed in the background. */
talonix_error talonix_battery_level(talonix_client *client, int *level);

talonix_error talonix_get_stats(talonix_client *client, talonix_stats *stats);

/* WAITS, up to `timeout_ms`, until every request made before the call has
   been sent or dropped. For tools and for leaving a level, not for a frame. */
talonix_error talonix_flush(talonix_client *client, unsigned long timeout_ms);

/* Sends what is still waiting and not late, stops the worker (within about
   TALONIX_MAX_DELAY_MS), closes the connection and frees the client. NULL is
   allowed. Do not call it from DllMain. */
void talonix_close(talonix_client *client);

/* "invalid argument", ...; never NULL. */
const char *talonix_error_string(talonix_error error);
/* "every channel", "both rifle channels", "Rifle Butt", ...; "unknown target". */
const char *talonix_target_name(talonix_target target);

#ifdef __cplusplus
} /* extern "C" */

namespace talonix {

enum class Target : int {
    EveryChannel = TALONIX_TARGET_EVERY_CHANNEL,
    Rifles = TALONIX_TARGET_RIFLES,
    RifleButt = TALONIX_TARGET_RIFLE_BUTT,
    RifleBolt = TALONIX_TARGET_RIFLE_BOLT,
    Pistol1 = TALONIX_TARGET_PISTOL_1,
    Pistol2 = TALONIX_TARGET_PISTOL_2,
    Other = TALONIX_TARGET_OTHER,
    Vest = TALONIX_TARGET_VEST
};

enum class Error : int {
    Ok = TALONIX_OK,
    InvalidArgument = TALONIX_ERROR_INVALID_ARGUMENT,
    QueueFull = TALONIX_ERROR_QUEUE_FULL,
    NoBatteryLevel = TALONIX_ERROR_NO_BATTERY_LEVEL,
    Timeout = TALONIX_ERROR_TIMEOUT,
    OutOfMemory = TALONIX_ERROR_OUT_OF_MEMORY,
    System = TALONIX_ERROR_SYSTEM
};

typedef talonix_stats Stats;

inline const char *toString(Error error) { return talonix_error_string(static_cast<talonix_error>(error)); }
inline const char *toString(Target target) { return talonix_target_name(static_cast<talonix_target>(target)); }

/* Owns one talonix_client: connects when made, closes when destroyed.
   Movable, not copyable. A Client that could not be made (see error()) or
   was moved from answers every call with Error::InvalidArgument. */
class Client {
public:
    Client() noexcept : client_(0), error_(static_cast<Error>(talonix_connect(&client_))) {}
    explicit Client(const wchar_t *pipeName) noexcept
        : client_(0), error_(static_cast<Error>(talonix_connect_pipe(&client_, pipeName))) {}
    ~Client() { talonix_close(client_); }
    Client(Client &&other) noexcept : client_(other.client_), error_(other.error_) { other.client_ = 0; }
    Client &operator=(Client &&other) noexcept {
        if (this != &other) {
            talonix_close(client_);
            client_ = other.client_;
            error_ = other.error_;
            other.client_ = 0;
        }
        return *this;
    }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    explicit operator bool() const noexcept { return client_ != 0; }
    Error error() const noexcept { return error_; }  // why it could not be made, else Ok

    Error kick(int power, Target target) noexcept {
        return static_cast<Error>(talonix_kick(client_, power, static_cast<talonix_target>(target)));
    }
    Error rumble(int power, int milliseconds, Target target) noexcept {
        return static_cast<Error>(talonix_rumble(client_, power, milliseconds, static_cast<talonix_target>(target)));
    }
    Error batteryLevel(int &level) const noexcept { return static_cast<Error>(talonix_battery_level(client_, &level)); }
    Stats stats() const noexcept {
        Stats out = Stats();
        talonix_get_stats(client_, &out);
        return out;
    }
    bool connected() const noexcept { return stats().connected != 0; }
    Error flush(unsigned long timeoutMs) noexcept { return static_cast<Error>(talonix_flush(client_, timeoutMs)); }

    talonix_client *get() const noexcept { return client_; }

private:
    talonix_client *client_;
    Error error_;
};

}  // namespace talonix
#endif /* __cplusplus */

#endif /* TALONIX_H */

/* ------------------------------------------------------------------------ */
#ifdef TALONIX_IMPLEMENTATION
#ifndef TALONIX_IMPLEMENTED
#define TALONIX_IMPLEMENTED

#ifdef __cplusplus
extern "C" {
#endif

/* The wire: see PROTOCOL.md. */
static const wchar_t talonix__pipe_name[] = L"\\\\.\\pipe\\Talonix_SoftwarePipe";
#define TALONIX__TOKEN_FIRST_MODULUS 37813UL
#define TALONIX__TOKEN_SECOND_MODULUS 421UL
static const char talonix__reply_head[] = "284|731904265|";
#define TALONIX__REPLY_HEAD_LENGTH 14

#define TALONIX__PIPE_NAME_MAX 256
#define TALONIX__RETRY_MS 100      /* between attempts to reach an absent companion */
#define TALONIX__BUSY_RETRY_MS 5   /* the companion is between two connections */
#define TALONIX__IDLE_CHECK_MS 100 /* an idle connection is looked at this often */
#define TALONIX__BATTERY_MAX_AGE_MS 5000
#define TALONIX__HANDSHAKE_SPACING_MS 1000 /* at most one unanswered handshake a second */
#define TALONIX__REPLY_CHECK_MS 2          /* while a reply is awaited */

enum talonix__kind { TALONIX__KICK = '0', TALONIX__RUMBLE = '1' };

struct talonix__request {
    LONGLONG called_at; /* performance counter */
    unsigned short milliseconds;
    unsigned char kind;
    unsigned char power;
    unsigned char target;
};

enum talonix__write_result { TALONIX__WRITTEN, TALONIX__TOO_LATE, TALONIX__BROKEN };

struct talonix_client {
    /* Shared with the callers, under `lock`. */
    SRWLOCK lock;
    CONDITION_VARIABLE wake;    /* the worker sleeps on it */
    CONDITION_VARIABLE settled; /* talonix_flush sleeps on it */
    struct talonix__request queue[TALONIX_QUEUE_CAPACITY];
    unsigned head;
    unsigned count;
    int worker_asleep;
    int flushing; /* callers waiting in talonix_flush */
    int stopping;
    int battery_wanted;
    int battery_level; /* -1: none on this connection */
    LONGLONG battery_read_at;
    talonix_stats stats;

    /* The worker's own. */
    HANDLE worker;
    HANDLE pipe;
    OVERLAPPED write_io;
    OVERLAPPED read_io;
    int reading;
    int awaiting_reply;
    char reply[64];
    LONGLONG ticks_per_ms;
    LONGLONG next_attempt;
    LONGLONG last_handshake;
    LONGLONG last_read_check;
    unsigned long token_seed;
    wchar_t pipe_name[TALONIX__PIPE_NAME_MAX];
};

static LONGLONG talonix__now(void) {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

/* A handshake token that the companion accepts: non-zero, and
   (t mod 37813) mod 421 = 0. t = 37813 k + 421 j with 0 <= j < 90 leaves
   421 j < 37813 as the first remainder. Kept below 2^31: the companion reads
   the token as a signed 32-bit number. */
static unsigned long talonix__token(unsigned long seed) {
    unsigned long k = 1 + seed % 50000UL;
    unsigned long j = (seed / 50000UL) % 90UL;
    return TALONIX__TOKEN_FIRST_MODULUS * k + TALONIX__TOKEN_SECOND_MODULUS * j;
}

static int talonix__handshake_message(char *out, unsigned long token) {
    char digits[16];
    int n = 0, length = 4;
    out[0] = '9';
    out[1] = '7';
    out[2] = '8';
    out[3] = 'x';
    do {
        digits[n++] = (char)('0' + token % 10);
        token /= 10;
    } while (token != 0);
    while (n > 0) out[length++] = digits[--n];
    return length;
}

static void talonix__digits(char *out, unsigned value, int width) {
    while (width-- > 0) {
        out[width] = (char)('0' + value % 10);
        value /= 10;
    }
}

/* "978x0|PPP|<target byte>" or "978x1|PPP|<target byte>|DDDD". */
static int talonix__request_message(char *out, const struct talonix__request *request) {
    out[0] = '9';
    out[1] = '7';
    out[2] = '8';
    out[3] = 'x';
    out[4] = (char)request->kind;
    out[5] = '|';
    talonix__digits(out + 6, request->power, 3);
    out[9] = '|';
    out[10] = (char)request->target;
    if (request->kind == TALONIX__KICK) return 11;
    out[11] = '|';
    talonix__digits(out + 12, request->milliseconds, 4);
    return 16;
}

/* The level in a reply "284|731904265|<level>\0", or -1. */
static int talonix__reply_level(const char *reply, DWORD length) {
    DWORD i;
    int level = 0;
    if (length > 0 && reply[length - 1] == '\0') --length;
    if (length <= TALONIX__REPLY_HEAD_LENGTH || length > TALONIX__REPLY_HEAD_LENGTH + 3) return -1;
    for (i = 0; i < TALONIX__REPLY_HEAD_LENGTH; ++i)
        if (reply[i] != talonix__reply_head[i]) return -1;
    for (; i < length; ++i) {
        if (reply[i] < '0' || reply[i] > '9') return -1;
        level = level * 10 + (reply[i] - '0');
    }
    return level <= 255 ? level : -1;
}

static int talonix__valid_target(talonix_target target) {
    return target >= TALONIX_TARGET_EVERY_CHANNEL && target <= TALONIX_TARGET_VEST;
}

static LONGLONG talonix__late_after(const talonix_client *c) { return c->ticks_per_ms * TALONIX_MAX_DELAY_MS; }

/* Under the lock: drops the waiting requests that are already late. */
static void talonix__drop_late(talonix_client *c, LONGLONG now) {
    while (c->count > 0 && now - c->queue[c->head].called_at > talonix__late_after(c)) {
        c->head = (c->head + 1) % TALONIX_QUEUE_CAPACITY;
        --c->count;
        ++c->stats.dropped_late;
    }
}

static void talonix__settle(talonix_client *c) {
    if (c->flushing) WakeAllConditionVariable(&c->settled);
}

static talonix_error talonix__enqueue(talonix_client *c, unsigned char kind, int power, int milliseconds,
                                      talonix_target target) {
    LONGLONG now = talonix__now();
    int wake;
    struct talonix__request *slot;
    AcquireSRWLockExclusive(&c->lock);
    if (c->count == TALONIX_QUEUE_CAPACITY) talonix__drop_late(c, now);
    if (c->count == TALONIX_QUEUE_CAPACITY) {
        ++c->stats.dropped_queue_full;
        ReleaseSRWLockExclusive(&c->lock);
        return TALONIX_ERROR_QUEUE_FULL;
    }
    slot = &c->queue[(c->head + c->count) % TALONIX_QUEUE_CAPACITY];
    slot->called_at = now;
    slot->kind = kind;
    slot->power = (unsigned char)power;
    slot->milliseconds = (unsigned short)milliseconds;
    slot->target = (unsigned char)target;
    ++c->count;
    ++c->stats.requests;
    /* Without a connection the worker has nothing to do with the request
       before its next attempt to connect, for which it wakes by itself. */
    wake = c->worker_asleep && c->stats.connected;
    if (wake) c->worker_asleep = 0; /* one wake-up is enough */
    ReleaseSRWLockExclusive(&c->lock);
    if (wake) WakeConditionVariable(&c->wake);
    return TALONIX_OK;
}

/* ---- the worker's side ---- */

static void talonix__reset_io(OVERLAPPED *io) {
    HANDLE event = io->hEvent;
    ZeroMemory(io, sizeof *io);
    io->hEvent = event;
    ResetEvent(event);
}

static void talonix__set_connected(talonix_client *c, int connected) {
    AcquireSRWLockExclusive(&c->lock);
    c->stats.connected = connected;
    if (connected) {
        ++c->stats.connections;
    } else {
        c->battery_level = -1;
        c->battery_wanted = 0;
    }
    talonix__settle(c);
    ReleaseSRWLockExclusive(&c->lock);
}

static void talonix__disconnect(talonix_client *c) {
    DWORD bytes;
    if (c->pipe == INVALID_HANDLE_VALUE) return;
    CancelIoEx(c->pipe, NULL);
    /* The read must be over before its OVERLAPPED and buffer are reused. */
    if (c->reading) GetOverlappedResult(c->pipe, &c->read_io, &bytes, TRUE);
    c->reading = 0;
    c->awaiting_reply = 0;
    CloseHandle(c->pipe);
    c->pipe = INVALID_HANDLE_VALUE;
    c->next_attempt = talonix__now();
    talonix__set_connected(c, 0);
}

/* Writes one message, giving up at `deadline`: an unfinished write is then
   cancelled, which takes it back whole. */
static enum talonix__write_result talonix__write(talonix_client *c, const char *message, DWORD length,
                                                 LONGLONG deadline) {
    DWORD written = 0, error = ERROR_SUCCESS;
    BOOL ok;
    talonix__reset_io(&c->write_io);
    ok = WriteFile(c->pipe, message, length, NULL, &c->write_io);
    if (!ok) {
        error = GetLastError();
        if (error != ERROR_IO_PENDING) return TALONIX__BROKEN;
        {
            LONGLONG left = deadline - talonix__now();
            DWORD wait = left > 0 ? (DWORD)(left / c->ticks_per_ms) + 1 : 0;
            if (WaitForSingleObject(c->write_io.hEvent, wait) != WAIT_OBJECT_0) CancelIoEx(c->pipe, &c->write_io);
        }
    }
    ok = GetOverlappedResult(c->pipe, &c->write_io, &written, TRUE);
    if (ok && written == length) return TALONIX__WRITTEN;
    error = ok ? ERROR_SUCCESS : GetLastError();
    return error == ERROR_OPERATION_ABORTED ? TALONIX__TOO_LATE : TALONIX__BROKEN;
}

static void talonix__start_read(talonix_client *c) {
    talonix__reset_io(&c->read_io);
    if (ReadFile(c->pipe, c->reply, sizeof c->reply, NULL, &c->read_io) || GetLastError() == ERROR_IO_PENDING ||
        GetLastError() == ERROR_MORE_DATA) {
        c->reading = 1;
    } else {
        talonix__disconnect(c);
    }
}

/* Takes in a finished read (a handshake's reply), or notices that the
   companion has gone: a pending read fails as soon as its end closes. */
static void talonix__check_read(talonix_client *c) {
    DWORD bytes = 0;
    int level;
    c->last_read_check = talonix__now();
    if (!c->reading || WaitForSingleObject(c->read_io.hEvent, 0) != WAIT_OBJECT_0) return;
    c->reading = 0;
    if (!GetOverlappedResult(c->pipe, &c->read_io, &bytes, FALSE)) {
        if (GetLastError() != ERROR_MORE_DATA) {
            talonix__disconnect(c);
            return;
        }
    } else if ((level = talonix__reply_level(c->reply, bytes)) >= 0) {
        c->awaiting_reply = 0;
        AcquireSRWLockExclusive(&c->lock);
        c->battery_level = level;
        c->battery_read_at = talonix__now();
        talonix__settle(c);
        ReleaseSRWLockExclusive(&c->lock);
    }
    talonix__start_read(c);
}

static int talonix__handshake(talonix_client *c) {
    char message[32];
    LONGLONG now = talonix__now();
    int length;
    c->token_seed = c->token_seed * 1103515245UL + 12345UL;
    length = talonix__handshake_message(message, talonix__token(c->token_seed >> 4));
    c->last_handshake = now;
    if (talonix__write(c, message, (DWORD)length, now + talonix__late_after(c)) == TALONIX__WRITTEN) {
        c->awaiting_reply = 1;
        return 1;
    }
    talonix__disconnect(c);
    return 0;
}

static void talonix__try_connect(talonix_client *c) {
    DWORD mode = PIPE_READMODE_MESSAGE;
    /* Identification only: a program that took the pipe's name before the
       companion learns who we are but cannot act as the game's user. */
    HANDLE pipe = CreateFileW(c->pipe_name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, NULL);
    if (pipe == INVALID_HANDLE_VALUE) {
        LONGLONG pause = GetLastError() == ERROR_PIPE_BUSY ? TALONIX__BUSY_RETRY_MS : TALONIX__RETRY_MS;
        c->next_attempt = talonix__now() + pause * c->ticks_per_ms;
        return;
    }
    SetNamedPipeHandleState(pipe, &mode, NULL, NULL);
    c->pipe = pipe;
    talonix__set_connected(c, 1);
    /* The companion answers requests in order, so those written right after
       the handshake are already authorised by it. */
    if (talonix__handshake(c)) talonix__start_read(c);
}

/* Under the lock: a request that the broken connection did not take goes
   back to the front, to be sent on the next one if still in time. */
static void talonix__put_back(talonix_client *c, const struct talonix__request *request) {
    if (c->count == TALONIX_QUEUE_CAPACITY) {
        ++c->stats.dropped_late;
        return;
    }
    c->head = (c->head + TALONIX_QUEUE_CAPACITY - 1) % TALONIX_QUEUE_CAPACITY;
    c->queue[c->head] = *request;
    ++c->count;
}

static void talonix__send(talonix_client *c, const struct talonix__request *request) {
    char message[32];
    int length = talonix__request_message(message, request);
    enum talonix__write_result result =
        talonix__write(c, message, (DWORD)length, request->called_at + talonix__late_after(c));
    if (result == TALONIX__BROKEN) talonix__disconnect(c);
    AcquireSRWLockExclusive(&c->lock);
    if (result == TALONIX__WRITTEN)
        ++c->stats.sent;
    else if (result == TALONIX__TOO_LATE)
        ++c->stats.dropped_late;
    else
        talonix__put_back(c, request);
    talonix__settle(c);
    ReleaseSRWLockExclusive(&c->lock);
}

/* Whether the handshake's reply is due: it comes a few ms after it. */
static int talonix__reply_due(const talonix_client *c, LONGLONG now) {
    return c->awaiting_reply && now - c->last_handshake < TALONIX__HANDSHAKE_SPACING_MS * c->ticks_per_ms;
}

/* How long the worker may sleep, in ms, with nothing to send. Without a
   connection it sleeps until its next attempt: requests that turn late
   meanwhile are counted then (or by a caller that finds the queue full). */
static DWORD talonix__sleep_ms(const talonix_client *c, LONGLONG now) {
    if (c->pipe != INVALID_HANDLE_VALUE)
        return talonix__reply_due(c, now) ? TALONIX__REPLY_CHECK_MS : TALONIX__IDLE_CHECK_MS;
    return c->next_attempt > now ? (DWORD)((c->next_attempt - now) / c->ticks_per_ms) + 1 : 0;
}

static DWORD WINAPI talonix__worker_main(LPVOID parameter) {
    talonix_client *c = (talonix_client *)parameter;
    for (;;) {
        struct talonix__request request;
        LONGLONG now = talonix__now();
        int have_request = 0, handshake = 0;
        if (c->pipe == INVALID_HANDLE_VALUE && now >= c->next_attempt && !c->stopping) talonix__try_connect(c);
        if (c->pipe != INVALID_HANDLE_VALUE &&
            (talonix__reply_due(c, now) || now - c->last_read_check >= TALONIX__IDLE_CHECK_MS * c->ticks_per_ms))
            talonix__check_read(c);

        AcquireSRWLockExclusive(&c->lock);
        now = talonix__now();
        talonix__drop_late(c, now);
        if (c->pipe != INVALID_HANDLE_VALUE && c->count > 0) {
            request = c->queue[c->head];
            c->head = (c->head + 1) % TALONIX_QUEUE_CAPACITY;
            --c->count;
            have_request = 1;
        } else if (c->stopping) {
            c->stats.dropped_late += c->count; /* no connection to send them on */
            c->count = 0;
            talonix__settle(c);
            ReleaseSRWLockExclusive(&c->lock);
            break;
        } else if (c->pipe != INVALID_HANDLE_VALUE && c->battery_wanted &&
                   now - c->last_handshake >= TALONIX__HANDSHAKE_SPACING_MS * c->ticks_per_ms) {
            c->battery_wanted = 0;
            handshake = 1;
        } else {
            DWORD sleep = talonix__sleep_ms(c, now);
            if (sleep > 0) {
                c->worker_asleep = 1;
                SleepConditionVariableSRW(&c->wake, &c->lock, sleep, 0);
                c->worker_asleep = 0;
            }
        }
        talonix__settle(c);
        ReleaseSRWLockExclusive(&c->lock);

        if (have_request)
            talonix__send(c, &request);
        else if (handshake)
            talonix__handshake(c);
    }
    talonix__disconnect(c);
    return 0;
}

/* ---- the game's side ---- */

talonix_error talonix_connect(talonix_client **client) { return talonix_connect_pipe(client, talonix__pipe_name); }

talonix_error talonix_connect_pipe(talonix_client **client, const wchar_t *pipe_name) {
    talonix_client *c;
    LARGE_INTEGER frequency;
    size_t length = 0;
    if (client == NULL) return TALONIX_ERROR_INVALID_ARGUMENT;
    *client = NULL;
    if (pipe_name == NULL) return TALONIX_ERROR_INVALID_ARGUMENT;
    while (pipe_name[length] != L'\0')
        if (++length >= TALONIX__PIPE_NAME_MAX) return TALONIX_ERROR_INVALID_ARGUMENT;
    c = (talonix_client *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof *c);
    if (c == NULL) return TALONIX_ERROR_OUT_OF_MEMORY;
    CopyMemory(c->pipe_name, pipe_name, (length + 1) * sizeof(wchar_t));
    InitializeSRWLock(&c->lock);
    InitializeConditionVariable(&c->wake);
    InitializeConditionVariable(&c->settled);
    c->battery_level = -1;
    c->pipe = INVALID_HANDLE_VALUE;
    QueryPerformanceFrequency(&frequency);
    c->ticks_per_ms = frequency.QuadPart / 1000 > 0 ? frequency.QuadPart / 1000 : 1;
    c->token_seed = (unsigned long)talonix__now() ^ (GetCurrentProcessId() << 16);
    c->last_handshake = c->last_read_check = talonix__now();
    c->write_io.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    c->read_io.hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (c->write_io.hEvent != NULL && c->read_io.hEvent != NULL)
        c->worker = CreateThread(NULL, 0, talonix__worker_main, c, 0, NULL);
    if (c->worker == NULL) {
        DWORD error = GetLastError();
        if (c->write_io.hEvent != NULL) CloseHandle(c->write_io.hEvent);
        if (c->read_io.hEvent != NULL) CloseHandle(c->read_io.hEvent);
        HeapFree(GetProcessHeap(), 0, c);
        SetLastError(error);
        return TALONIX_ERROR_SYSTEM;
    }
    *client = c;
    return TALONIX_OK;
}

talonix_error talonix_kick(talonix_client *client, int power, talonix_target target) {
    if (client == NULL || power < 0 || power > TALONIX_MAX_POWER || !talonix__valid_target(target))
        return TALONIX_ERROR_INVALID_ARGUMENT;
    return talonix__enqueue(client, TALONIX__KICK, power, 0, target);
}

talonix_error talonix_rumble(talonix_client *client, int power, int milliseconds, talonix_target target) {
    if (client == NULL || power < 0 || power > TALONIX_MAX_POWER || milliseconds < 1 ||
        milliseconds > TALONIX_MAX_RUMBLE_MS || !talonix__valid_target(target))
        return TALONIX_ERROR_INVALID_ARGUMENT;
    return talonix__enqueue(client, TALONIX__RUMBLE, power, milliseconds, target);
}

talonix_error talonix_battery_level(talonix_client *client, int *level) {
    talonix_error result = TALONIX_ERROR_NO_BATTERY_LEVEL;
    int wake = 0;
    if (client == NULL || level == NULL) return TALONIX_ERROR_INVALID_ARGUMENT;
    AcquireSRWLockExclusive(&client->lock);
    if (client->battery_level >= 0) {
        *level = client->battery_level;
        result = TALONIX_OK;
    }
    if (client->stats.connected &&
        (client->battery_level < 0 ||
         talonix__now() - client->battery_read_at > TALONIX__BATTERY_MAX_AGE_MS * client->ticks_per_ms)) {
        client->battery_wanted = 1;
        wake = client->worker_asleep;
        client->worker_asleep = 0;
    }
    ReleaseSRWLockExclusive(&client->lock);
    if (wake) WakeConditionVariable(&client->wake);
    return result;
}

talonix_error talonix_get_stats(talonix_client *client, talonix_stats *stats) {
    if (client == NULL || stats == NULL) return TALONIX_ERROR_INVALID_ARGUMENT;
    AcquireSRWLockShared(&client->lock);
    *stats = client->stats;
    ReleaseSRWLockShared(&client->lock);
    return TALONIX_OK;
}

talonix_error talonix_flush(talonix_client *client, unsigned long timeout_ms) {
    talonix_error result = TALONIX_OK;
    unsigned long target;
    LONGLONG deadline;
    if (client == NULL) return TALONIX_ERROR_INVALID_ARGUMENT;
    deadline = talonix__now() + (LONGLONG)timeout_ms * client->ticks_per_ms;
    AcquireSRWLockExclusive(&client->lock);
    target = client->stats.requests;
    ++client->flushing;
    while ((long)(client->stats.sent + client->stats.dropped_late - target) < 0) {
        LONGLONG left = deadline - talonix__now();
        if (left <= 0) {
            result = TALONIX_ERROR_TIMEOUT;
            break;
        }
        SleepConditionVariableSRW(&client->settled, &client->lock, (DWORD)(left / client->ticks_per_ms) + 1, 0);
    }
    --client->flushing;
    ReleaseSRWLockExclusive(&client->lock);
    return result;
}

void talonix_close(talonix_client *client) {
    if (client == NULL) return;
    AcquireSRWLockExclusive(&client->lock);
    client->stopping = 1;
    client->worker_asleep = 0;
    ReleaseSRWLockExclusive(&client->lock);
    WakeConditionVariable(&client->wake);
    WaitForSingleObject(client->worker, INFINITE);
    CloseHandle(client->worker);
    CloseHandle(client->write_io.hEvent);
    CloseHandle(client->read_io.hEvent);
    HeapFree(GetProcessHeap(), 0, client);
}

const char *talonix_error_string(talonix_error error) {
    switch (error) {
        case TALONIX_OK:
            return "no error";
        case TALONIX_ERROR_INVALID_ARGUMENT:
            return "invalid argument";
        case TALONIX_ERROR_QUEUE_FULL:
            return "queue full: request dropped";
        case TALONIX_ERROR_NO_BATTERY_LEVEL:
            return "no battery level yet";
        case TALONIX_ERROR_TIMEOUT:
            return "timed out";
        case TALONIX_ERROR_OUT_OF_MEMORY:
            return "out of memory";
        case TALONIX_ERROR_SYSTEM:
            return "system error";
    }
    return "unknown error";
}

const char *talonix_target_name(talonix_target target) {
    switch (target) {
        case TALONIX_TARGET_EVERY_CHANNEL:
            return "every channel";
        case TALONIX_TARGET_RIFLES:
            return "both rifle channels";
        case TALONIX_TARGET_RIFLE_BUTT:
            return "Rifle Butt";
        case TALONIX_TARGET_RIFLE_BOLT:
            return "Rifle Bolt";
        case TALONIX_TARGET_PISTOL_1:
            return "Pistol 1";
        case TALONIX_TARGET_PISTOL_2:
            return "Pistol 2";
        case TALONIX_TARGET_OTHER:
            return "Other";
        case TALONIX_TARGET_VEST:
            return "Vest";
    }
    return "unknown target";
}

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TALONIX_IMPLEMENTED */
#endif /* TALONIX_IMPLEMENTATION */
