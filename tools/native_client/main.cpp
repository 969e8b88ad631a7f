// talonix-native-client: talks to the companion's pipe like a native game.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "NativeGameClient.h"
#include "native/NativeRequest.h"

namespace {

const wchar_t kDefaultPipe[] = L"\\\\.\\pipe\\Talonix_SoftwarePipe";

void printHelp() {
    printf(
        "Usage: talonix-native-client [--pipe NAME] [--timeout MS] COMMAND [ARGS] [COMMAND [ARGS]]...\n"
        "\n"
        "Connects to the companion's pipe as a native game would and runs the commands in order.\n"
        "\n"
        "Commands:\n"
        "  handshake [TOKEN]        send \"978x<TOKEN>\" and print the reply (default token: %u, accepted)\n"
        "  kick POWER [TARGET]      kick request; with TARGET (a byte 0..255) \"978x0|PPP|<byte>\",\n"
        "                           without it \"978x0|PPP\" (both rifle channels)\n"
        "  rumble POWER MS [TARGET] rumble request; with TARGET \"978x1|PPP|<byte>|DDDD\",\n"
        "                           without it \"978x1|PPP|DDDD\" (every named channel)\n"
        "  send TEXT                send TEXT as one message; escapes \\xNN, \\0, \\n and \\\\ allowed\n"
        "  raw HEX                  send the bytes written in hex (\"39 37 38\" or \"393738\")\n"
        "  read [MS]                wait for one message and print it\n"
        "  wait MS                  pause\n"
        "\n"
        "Target bytes: 1 every named channel, 2 both rifle channels, 3..8 channel codes 2..7\n"
        "(Rifle Butt, Rifle Bolt, Pistol 1, Pistol 2, Other, Vest); other values reach none.\n"
        "Token rule: a token t is accepted when t != 0 and (t mod %u) mod %u == 0.\n"
        "\n"
        "Options:\n"
        "  --pipe NAME    pipe to connect to (default \\\\.\\pipe\\Talonix_SoftwarePipe)\n"
        "  --timeout MS   how long to wait for the pipe and for replies (default 2000)\n"
        "  --help         this text\n"
        "\n"
        "Exit status: 0 when every command worked, 1 when the pipe could not be opened,\n"
        "2 for a usage error, 3 when a send failed or an awaited reply did not come.\n",
        native::kTokenFirstModulus, native::kTokenFirstModulus, native::kTokenSecondModulus);
}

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
                if (i + 2 >= text.size() + 1) return false;
                std::string hex = text.substr(i + 1, 2);
                char* end = nullptr;
                long value = strtol(hex.c_str(), &end, 16);
                if (hex.size() != 2 || *end != '\0') return false;
                out += static_cast<char>(value);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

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

bool parseNumber(const std::wstring& text, long long low, long long high, long long& value) {
    wchar_t* end = nullptr;
    value = wcstoll(text.c_str(), &end, 10);
    return !text.empty() && *end == L'\0' && value >= low && value <= high;
}

std::string narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

int usage(const char* why) {
    fprintf(stderr, "talonix-native-client: %s (see --help)\n", why);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    std::wstring pipeName = kDefaultPipe;
    long long timeoutMs = 2000;
    size_t i = 0;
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

    NativeGameClient client;
    int status = 0;
    bool execute = false;  // the first pass only checks the commands
    auto arg = [&](size_t k) -> const std::wstring* { return k < args.size() ? &args[k] : nullptr; };
    auto isNumber = [&](size_t k) {
        return arg(k) && !arg(k)->empty() && (iswdigit((*arg(k))[0]) || (*arg(k))[0] == L'-');
    };
    auto sendMessage = [&](const std::string& message) {
        if (!execute) return;
        if (client.send(message)) {
            printf("sent %u bytes: %s\n", static_cast<unsigned>(message.size()), printable(message).c_str());
        } else {
            printf("send failed (error %lu): %s\n", client.lastError(), printable(message).c_str());
            status = 3;
        }
        fflush(stdout);
    };
    auto awaitReply = [&](DWORD waitMs) {
        std::optional<std::string> reply = client.receive(waitMs);
        if (reply) {
            printf("reply %u bytes: %s\n", static_cast<unsigned>(reply->size()), printable(*reply).c_str());
        } else {
            printf("no reply\n");
            status = 3;
        }
    };
    const size_t firstCommand = i;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (!client.connect(pipeName, static_cast<DWORD>(timeoutMs))) {
                fprintf(stderr, "talonix-native-client: cannot open the pipe %s (error %lu)\n",
                        narrow(pipeName).c_str(), client.lastError());
                return 1;
            }
            execute = true;
            i = firstCommand;
        }
        while (i < args.size()) {
            std::wstring command = args[i++];
            long long a = 0, b = 0, c = 0;
            if (command == L"handshake") {
                long long token = acceptedHandshakeToken();
                if (isNumber(i) && !parseNumber(args[i++], -2147483648LL, 4294967295LL, token))
                    return usage("bad token");
                sendMessage(NativeGameClient::handshakeText(token));
                if (!execute) continue;
                awaitReply(static_cast<DWORD>(timeoutMs));
            } else if (command == L"kick") {
                if (!arg(i) || !parseNumber(args[i++], 0, 999, a)) return usage("kick needs a power 0..999");
                if (isNumber(i)) {
                    if (!parseNumber(args[i++], 0, 255, b)) return usage("target byte must be 0..255");
                    sendMessage(NativeGameClient::kickText(static_cast<int>(a), static_cast<unsigned char>(b)));
                } else {
                    sendMessage(NativeGameClient::kickText(static_cast<int>(a)));
                }
            } else if (command == L"rumble") {
                if (!arg(i) || !parseNumber(args[i++], 0, 999, a)) return usage("rumble needs a power 0..999");
                if (!arg(i) || !parseNumber(args[i++], 0, 9999, b)) return usage("rumble needs a duration 0..9999 ms");
                if (isNumber(i)) {
                    if (!parseNumber(args[i++], 0, 255, c)) return usage("target byte must be 0..255");
                    sendMessage(NativeGameClient::rumbleText(static_cast<int>(a), static_cast<int>(b),
                                                             static_cast<unsigned char>(c)));
                } else {
                    sendMessage(NativeGameClient::rumbleText(static_cast<int>(a), static_cast<int>(b)));
                }
            } else if (command == L"send") {
                std::string message;
                if (!arg(i) || !unescape(narrow(args[i++]), message)) return usage("send needs a text (bad escape?)");
                sendMessage(message);
            } else if (command == L"raw") {
                std::string message;
                if (!arg(i) || !parseHex(narrow(args[i++]), message)) return usage("raw needs hex bytes");
                sendMessage(message);
            } else if (command == L"read") {
                long long wait = timeoutMs;
                if (isNumber(i) && !parseNumber(args[i++], 0, 600000, wait)) return usage("bad read time");
                if (!execute) continue;
                awaitReply(static_cast<DWORD>(wait));
            } else if (command == L"wait") {
                if (!arg(i) || !parseNumber(args[i++], 0, 600000, a)) return usage("wait needs milliseconds");
                if (execute) Sleep(static_cast<DWORD>(a));
            } else {
                return usage("unknown command");
            }
            fflush(stdout);
        }
    }
    return status;
}
