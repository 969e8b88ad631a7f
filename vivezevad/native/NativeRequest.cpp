/*
 * Reads the native games' text messages by fixed character positions. A valid message starts with
 * "978"; it is a handshake unless position 5 is '|'. A handshake carries a token from position 4,
 * checked by two moduli. Otherwise the message is a haptic request whose kind, power, target and
 * duration are parsed, then scaled by a channel's coefficients into a kick or a rumble.
 */
#include "NativeRequest.h"

#include <cstdint>
#include <limits>

namespace native {
namespace {

// Positions past the end of the text read as NUL.
char at(std::string_view text, size_t position) { return position < text.size() ? text[position] : '\0'; }

std::string_view slice(std::string_view text, size_t position, size_t length) {
    // Past the end gives an empty view, so substr never throws; near the end the slice is just
    // shorter.
    if (position >= text.size()) return {};
    return text.substr(position, length);
}

int32_t clampPower(int64_t power) {
    if (power < 0) return 0;
    if (power > 255) return 255;
    return static_cast<int32_t>(power);
}

// The target byte is read as a signed 8-bit value v: target v - 1 when v >= 1, else 0.
int32_t targetFromByte(char byte) {
    // The cast makes bytes of 128 and above negative: a byte of value 3 gives target 2, while 0, 1
    // or any negative byte gives 0.
    int v = static_cast<int8_t>(byte);
    return v >= 1 ? v - 1 : 0;
}

}  // namespace

int32_t leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // The magnitude saturates at 2^31, so "-9999999999" gives INT32_MIN and "9999999999" gives
    // INT32_MAX; text without digits gives 0.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit;
    }
    if (negative) return static_cast<int32_t>(-value);
    return value >= limit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

bool hasMarker(std::string_view text) { return text.substr(0, 3) == "978"; }

// Text of five characters or fewer counts as a handshake, since missing positions read as NUL.
bool isHandshake(std::string_view text) { return at(text, 5) != '|'; }

uint32_t handshakeToken(std::string_view text) {
    // A negative number wraps here, so "-1" becomes 4294967295.
    return static_cast<uint32_t>(leadingNumber(slice(text, 4, std::string_view::npos)));
}

bool tokenAccepted(uint32_t token) { return token != 0 && (token % kTokenFirstModulus) % kTokenSecondModulus == 0; }

HapticRequest parseHapticRequest(std::string_view text) {
    HapticRequest request;
    switch (at(text, 4)) {
        case '0':
            request.kind = RequestKind::Kick;
            break;
        case '1':
            request.kind = RequestKind::Rumble;
            break;
        default:
            request.kind = RequestKind::Unknown;
            break;
    }
    // At most three characters from position 6, so "255" is read whole but "2550" only as 255.
    request.power = leadingNumber(slice(text, 6, 3));
    std::string_view duration = "0";
    // Form A is "|" missing at 9 and gives target 1 with no duration. Form B is "|x" then end.
    // Form C is "|x|dddd". Form D has no second '|' and reads the duration from position 10 for
    // every channel.
    if (at(text, 9) != '|') {  // form A
        request.target = 1;
    } else if (at(text, 11) == '\0') {  // form B
        request.target = targetFromByte(at(text, 10));
    } else if (at(text, 11) == '|') {  // form C
        request.target = targetFromByte(at(text, 10));
        duration = slice(text, 12, 4);
    } else {  // form D
        request.target = 0;
        duration = slice(text, 10, 4);
    }
    request.durationMs = leadingNumber(duration);
    return request;
}

bool targetReaches(int32_t target, int32_t channelCode) {
    // Target 1 also reaches channel codes 2 and 3.
    return target == 0 || target == channelCode || (target == 1 && (channelCode == 2 || channelCode == 3));
}

std::string handshakeReply(unsigned batteryLevel) {
    std::string reply(kReplyTemplate, kReplyLevelPosition);
    reply += std::to_string(batteryLevel & 0xFFu);
    return reply;
}

NativeOutput scaleNativeRequest(RequestKind kind, int32_t power, int32_t durationMs, int32_t kickPowerCoef,
                                int32_t rumblePowerCoef, int32_t durationCoef) {
    NativeOutput output;
    // The products are formed in 32 bits, as the protocol's arithmetic is
    // defined; computing them wide keeps absurd coefficients from overflowing.
    auto scale = [](int32_t value, int32_t coef) {
        // Power 200 at coefficient 150 gives 300, which is clamped to 255; division truncates
        // toward zero.
        return static_cast<int32_t>(static_cast<int64_t>(value) * coef / 100);
    };
    if (kind == RequestKind::Kick) {
        output.type = NativeOutput::Type::Kick;
        output.power = clampPower(scale(power, kickPowerCoef));
    } else if (kind == RequestKind::Rumble) {
        int32_t d = scale(durationMs, durationCoef);
        // A rumble whose scaled duration is 0 or less stays Type::None, so nothing is sent; 1500
        // ms becomes 1.5 seconds.
        if (d <= 0) return output;
        output.type = NativeOutput::Type::Rumble;
        output.power = clampPower(scale(power, rumblePowerCoef));
        output.seconds = static_cast<float>(d * 0.001);
    }
    return output;
}

}  // namespace native
