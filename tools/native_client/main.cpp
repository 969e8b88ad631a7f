// talonix-native-client: talks to the companion's pipe like a native game.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "common/CrashHandler.h"
#include "shared/Win32Kit.h"
#include "NativeGameClient.h"
#include "native/NativeRequest.h"
#include "talonix.h"

namespace {

const wchar_t kDefaultPipe[] = L"\\\\.\\pipe\\Talonix_SoftwarePipe";

// The token rule's numbers are printed from native::kTokenFirstModulus and kTokenSecondModulus, so
// the text always matches them; the first one is also shown as the default, accepted handshake
// token.
void printHelp() {
    printf(
        "Usage: talonix-native-client [--pipe NAME] [--timeout MS] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
        "\n"
        "Talks to the companion's pipe as a native game would and runs the commands in order.\n"
        "\n"
        "Commands through the native-game SDK (sdk/talonix.h), on its own connection, which\n"
        "makes its handshake by itself; each waits until its request is sent or dropped:\n"
        "  kick POWER [TARGET]       kick of POWER 0..255 (default target 2: both rifle channels)\n"
        "  rumble POWER MS [TARGET]  rumble of POWER 0..255 for MS 1..9999 ms (default target 1)\n"
        "  battery                   wait for the battery level the companion reports, print it\n"
        "\n"
        "Raw commands, exactly the bytes given, on a second connection of their own (not\n"
        "authorised until a handshake is sent on it), for bad input and protocol checks:\n"
        "  handshake [TOKEN]         send \"978x<TOKEN>\" and print the reply (default token: %u, accepted)\n"
        "  send TEXT                 send TEXT as one message; escapes \\xNN, \\0, \\n and \\\\ allowed\n"
        "  raw HEX                   send the bytes written in hex (\"39 37 38\" or \"393738\")\n"
        "  read [MS]                 wait for one message and print it\n"
        "\n"
        "  wait MS                   pause\n"
        "\n"
        "Targets: 1 every named channel, 2 both rifle channels, 3..8 Rifle Butt, Rifle Bolt,\n"
        "Pistol 1, Pistol 2, Other, Vest. Other powers, durations and target bytes: use send.\n"
        "Token rule: a token t is accepted when t != 0 and (t mod %u) mod %u == 0.\n"
        "\n"
        "Options:\n"
        "  --pipe NAME    pipe to connect to (default \\\\.\\pipe\\Talonix_SoftwarePipe)\n"
        "  --timeout MS   how long to wait for the pipe, for a request to go out and for\n"
        "                 replies (default 2000)\n"
        "  --help         this text\n"
        "\n"
        "Exit status: 0 when every command worked, 1 when the pipe could not be opened,\n"
        "2 for a usage error, 3 when a request was dropped, a send failed or an awaited reply\n"
        "did not come.\n",
        native::kTokenFirstModulus, native::kTokenFirstModulus, native::kTokenSecondModulus);
}

// Printable ASCII other than the backslash passes through unchanged. Every other byte, the
// backslash included, becomes \xNN, so the output cannot be misread: a NUL prints as \x00 and a
// backslash as \x5C.
std::string printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

// Undoes the escapes that the send command accepts; a lone trailing backslash or an unknown escape
// makes it fail. For the text a\x0Ab, out receives 'a', the byte 0x0A and 'b'.
bool unescape(const std::string& text, std::string& out) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case '0':
                out += '\0';
                break;
            case 'n':
                out += '\n';
                break;
            case 'x': {
                // This lets i + 2 equal the size, so a "\x4" at the very end yields a single
                // digit, which the length check below then rejects.
                if (i + 2 >= text.size() + 1) return false;
                std::string hex = text.substr(i + 1, 2);
                char* end = nullptr;
                long value = strtol(hex.c_str(), &end, 16);
                if (hex.size() != 2 || *end != '\0') return false;
                out += static_cast<char>(value);
                // Skips the two hex digits; the loop's ++i then moves past the second of them.
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Whitespace is removed first, so "39 37 38" and "393738" give the same three bytes. An odd number
// of digits, or a pair strtol cannot fully read, fails.
bool parseHex(const std::string& text, std::string& out) {
    std::string digits;
    for (char c : text)
        if (!isspace(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        std::string pair = digits.substr(i, 2);
        long value = strtol(pair.c_str(), &end, 16);
        if (*end != '\0') return false;
        out += static_cast<char>(value);
    }
    return true;
}

// The whole text must parse in base 10 and lie within [low, high]. Empty text fails even though
// wcstoll then yields 0.
bool parseNumber(const std::wstring& text, long long low, long long high, long long& value) {
    wchar_t* end = nullptr;
    value = wcstoll(text.c_str(), &end, 10);
    return !text.empty() && *end == L'\0' && value >= low && value <= high;
}

// Exit status 2 is the usage error that the help text lists.
int usage(const char* why) {
    fprintf(stderr, "talonix-native-client: %s (see --help)\n", why);
    return 2;
}

// The two ends the commands speak through: the SDK's client, and a raw
// connection for exact bytes. Each is opened when a command first needs it.
class Connections {
public:
    Connections(std::wstring pipeName, DWORD timeoutMs) : pipeName_(std::move(pipeName)), timeoutMs_(timeoutMs) {}
    ~Connections() { talonix_close(sdk_); }

    // Opens the SDK connection on first use and then polls every 5 ms until the SDK reports itself
    // connected or timeoutMs has passed. Later calls return the same client.
    talonix_client* library() {
        if (sdk_) return sdk_;
        if (talonix_connect_pipe(&sdk_, pipeName_.c_str()) != TALONIX_OK) return nullptr;
        talonix_stats stats{};
        const ULONGLONG deadline = GetTickCount64() + timeoutMs_;
        // If talonix_get_stats fails, the loop ends and the check below decides on whatever stats
        // last held.
        while (talonix_get_stats(sdk_, &stats) == TALONIX_OK && !stats.connected && GetTickCount64() < deadline)
            Sleep(5);
        if (stats.connected) return sdk_;
        fprintf(stderr, "talonix-native-client: cannot reach the pipe %s\n", kit::utf8FromWide(pipeName_).c_str());
        return nullptr;
    }

    // Connects once and then reuses the connection; when connect fails, lastError gives the
    // Windows error printed below.
    NativeGameClient* raw() {
        if (rawClient_.connected()) return &rawClient_;
        if (rawClient_.connect(pipeName_, timeoutMs_)) return &rawClient_;
        fprintf(stderr, "talonix-native-client: cannot open the pipe %s (error %lu)\n",
                kit::utf8FromWide(pipeName_).c_str(), rawClient_.lastError());
        return nullptr;
    }

private:
    std::wstring pipeName_;
    DWORD timeoutMs_;
    talonix_client* sdk_ = nullptr;
    NativeGameClient rawClient_;
};

// Waits until the SDK has sent or dropped what was asked; says which.
bool reportRequest(talonix_client* sdk, talonix_error queued, const std::string& what, DWORD timeoutMs) {
    talonix_stats before{}, after{};
    talonix_get_stats(sdk, &before);
    // Only a request that was queued is flushed, and the flush waits at most timeoutMs.
    if (queued == TALONIX_OK) talonix_flush(sdk, timeoutMs);
    talonix_get_stats(sdk, &after);
    // Counts as sent only when the sent counter rose by exactly one across the flush, e.g.
    // before.sent 4 and after.sent 5.
    bool sent = queued == TALONIX_OK && after.sent == before.sent + 1;
    // Three outcomes are printed: sent, queued but dropped, or the queueing error's own text.
    printf("%s: %s\n", what.c_str(), sent ? "sent" : queued == TALONIX_OK ? "dropped" : talonix_error_string(queued));
    return sent;
}

// For target 2 this gives the SDK's name for that target followed by " (target byte 2)".
std::string targetText(long long target) {
    return std::string(talonix_target_name(static_cast<talonix_target>(target))) + " (target byte " +
           std::to_string(target) + ")";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    installToolCrashHandler(L"talonix-native-client");  // without it the tool runs on, reports or not
    // args holds the arguments without the program name; options come first, and the first word
    // that is not an option starts the commands.
    std::vector<std::wstring> args(argv + 1, argv + argc);
    std::wstring pipeName = kDefaultPipe;
    long long timeoutMs = 2000;
    size_t i = 0;
    // An option whose value is missing falls through to break and becomes the first command:
    // "--pipe" given last leaves i on "--pipe", which then fails as an unknown command.
    for (; i < args.size(); ++i) {
        if (args[i] == L"--help" || args[i] == L"-h") {
            printHelp();
            return 0;
        } else if (args[i] == L"--pipe" && i + 1 < args.size()) {
            pipeName = args[++i];
        } else if (args[i] == L"--timeout" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], 0, 600000, timeoutMs)) return usage("bad --timeout");
        } else {
            break;
        }
    }
    if (i >= args.size()) return usage("no command given");

    // The 0..600000 range checked for --timeout fits in a DWORD.
    const DWORD timeout = static_cast<DWORD>(timeoutMs);
    Connections connections(pipeName, timeout);
    int status = 0;
    bool execute = false;  // the first pass only checks the commands
    // Returns null past the end, so a missing argument is caught before args[i++] is read.
    auto arg = [&](size_t k) -> const std::wstring* { return k < args.size() ? &args[k] : nullptr; };
    // Decides whether an optional number follows: a next word that starts with a digit or '-' is
    // taken as one. So in "kick 10 -1", the -1 fails the target range instead of being read as a
    // command.
    auto isNumber = [&](size_t k) {
        return arg(k) && !arg(k)->empty() && (iswdigit((*arg(k))[0]) || (*arg(k))[0] == L'-');
    };
    // A failure sets status 3 but the run goes on with the next command; stdout is flushed so each
    // result appears before the next command starts waiting.
    auto sendRaw = [&](NativeGameClient& client, const std::string& message) {
        if (client.send(message)) {
            printf("sent %u bytes: %s\n", static_cast<unsigned>(message.size()), printable(message).c_str());
        } else {
            printf("send failed (error %lu): %s\n", client.lastError(), printable(message).c_str());
            status = 3;
        }
        fflush(stdout);
    };
    // A missing reply also sets status 3 without stopping the run.
    auto awaitReply = [&](NativeGameClient& client, DWORD waitMs) {
        std::optional<std::string> reply = client.receive(waitMs);
        if (reply) {
            printf("reply %u bytes: %s\n", static_cast<unsigned>(reply->size()), printable(*reply).c_str());
        } else {
            printf("no reply\n");
            status = 3;
        }
    };
    const size_t firstCommand = i;
    // Pass 0 parses every command and returns on the first usage error before any pipe is touched;
    // pass 1 starts again at the first command and runs them. So "kick 10 wait x" sends no kick at
    // all.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            execute = true;
            i = firstCommand;
        }
        while (i < args.size()) {
            std::wstring command = args[i++];
            long long a = 0, b = 0, c = 0;
            if (command == L"kick" || command == L"rumble") {
                const bool kick = command == L"kick";
                // Each check both reads and consumes its argument, so in either pass i ends up on
                // the next command.
                if (!arg(i) || !parseNumber(args[i++], 0, TALONIX_MAX_POWER, a))
                    return usage("the power must be 0..255 (other values: use send)");
                if (!kick && (!arg(i) || !parseNumber(args[i++], 1, TALONIX_MAX_RUMBLE_MS, b)))
                    return usage("rumble needs a duration 1..9999 ms");
                // The default target is the rifles for kick and every channel for rumble; it is
                // replaced only when a numeric word follows.
                c = kick ? TALONIX_TARGET_RIFLES : TALONIX_TARGET_EVERY_CHANNEL;
                if (isNumber(i) && !parseNumber(args[i++], TALONIX_TARGET_EVERY_CHANNEL, TALONIX_TARGET_VEST, c))
                    return usage("the target must be 1..8 (other target bytes: use send)");
                // In the checking pass nothing below runs; the command's arguments have already
                // been consumed.
                if (!execute) continue;
                talonix_client* sdk = connections.library();
                // Exit status 1 when the pipe cannot be reached, as the help states; output from
                // earlier commands has already been printed.
                if (!sdk) return 1;
                const auto target = static_cast<talonix_target>(c);
                const int power = static_cast<int>(a), ms = static_cast<int>(b);
                // kick never reads b, so ms stays 0 on that path.
                const bool sent = kick
                                      ? reportRequest(sdk, talonix_kick(sdk, power, target),
                                                      "kick " + std::to_string(power) + " on " + targetText(c), timeout)
                                      : reportRequest(sdk, talonix_rumble(sdk, power, ms, target),
                                                      "rumble " + std::to_string(power) + " for " + std::to_string(ms) +
                                                          " ms on " + targetText(c),
                                                      timeout);
                if (!sent) status = 3;
            } else if (command == L"battery") {
                if (!execute) continue;
                talonix_client* sdk = connections.library();
                if (!sdk) return 1;
                int level = 0;
                const ULONGLONG deadline = GetTickCount64() + timeout;
                while (talonix_battery_level(sdk, &level) != TALONIX_OK && GetTickCount64() < deadline) Sleep(5);
                if (talonix_battery_level(sdk, &level) == TALONIX_OK) {
                    printf("battery level: %d\n", level);
                } else {
                    printf("no battery level\n");
                    status = 3;
                }
            } else if (command == L"handshake") {
                long long token = acceptedHandshakeToken();
                // Tokens from -2147483648 to 4294967295 are accepted, which covers both the signed
                // and the unsigned 32-bit ranges; with no number, the accepted default is sent.
                if (isNumber(i) && !parseNumber(args[i++], -2147483648LL, 4294967295LL, token))
                    return usage("bad token");
                if (!execute) continue;
                NativeGameClient* raw = connections.raw();
                if (!raw) return 1;
                // The handshake goes on the raw connection only; the SDK connection makes its own.
                sendRaw(*raw, NativeGameClient::handshakeText(token));
                awaitReply(*raw, timeout);
            } else if (command == L"send" || command == L"raw") {
                std::string message;
                // The text is converted to UTF-8 before unescaping, so a non-ASCII character goes
                // out as its UTF-8 bytes.
                if (command == L"send" && (!arg(i) || !unescape(kit::utf8FromWide(args[i++]), message)))
                    return usage("send needs a text (bad escape?)");
                if (command == L"raw" && (!arg(i) || !parseHex(kit::utf8FromWide(args[i++]), message)))
                    return usage("raw needs hex bytes");
                if (!execute) continue;
                NativeGameClient* raw = connections.raw();
                if (!raw) return 1;
                sendRaw(*raw, message);
            } else if (command == L"read") {
                // Without a number, the wait is the --timeout value.
                long long wait = timeoutMs;
                if (isNumber(i) && !parseNumber(args[i++], 0, 600000, wait)) return usage("bad read time");
                if (!execute) continue;
                NativeGameClient* raw = connections.raw();
                if (!raw) return 1;
                awaitReply(*raw, static_cast<DWORD>(wait));
            } else if (command == L"wait") {
                if (!arg(i) || !parseNumber(args[i++], 0, 600000, a)) return usage("wait needs milliseconds");
                // In the checking pass the duration is only validated.
                if (execute) Sleep(static_cast<DWORD>(a));
            } else {
                return usage("unknown command");
            }
            fflush(stdout);
        }
    }
    // 0, or 3 when any send, request or awaited reply failed along the way.
    return status;
}
