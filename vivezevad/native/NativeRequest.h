// The native games' request protocol: one short text request per pipe
// message. Pure functions, free of Win32, so that they are tested natively.
//
//   handshake:      "978" + any + token...            (position 5 is not '|')
//   haptic request: "978" + any + kind + '|' + power(3) + one of
//     A  (position 9 not '|')                target 1, no duration
//     B  '|' + targetByte (then end)         duration 0
//     C  '|' + targetByte + '|' + duration(4)
//     D  '|' + duration(4)                   target 0 (position 11 neither end nor '|')
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace native {

// One pipe message holds at most this many bytes.
constexpr size_t kMaxMessageBytes = 512;

// Token rule shared with the native games: a handshake token t is accepted
// when t != 0 and (t mod kTokenFirstModulus) mod kTokenSecondModulus == 0,
// in unsigned 32-bit arithmetic.
constexpr uint32_t kTokenFirstModulus = 37813;
constexpr uint32_t kTokenSecondModulus = 421;

// Every handshake reply is this template with the battery level written
// from position kReplyLevelPosition.
constexpr char kReplyTemplate[] = "284|731904265|000";
constexpr size_t kReplyLevelPosition = 14;

enum class RequestKind : int { Kick = 0, Rumble = 1, Unknown = -1 };

struct HapticRequest {
    RequestKind kind = RequestKind::Unknown;
    int32_t power = 0;
    int32_t target = 0;
    int32_t durationMs = 0;
};

// The lenient decimal conversion of the protocol: leading white space, an
// optional sign, digits up to the first non-digit; 0 without digits;
// saturated to the 32-bit range.
int32_t leadingNumber(std::string_view text);

bool hasMarker(std::string_view text);    // positions 0-2 are "978"
bool isHandshake(std::string_view text);  // position 5 is not '|'
uint32_t handshakeToken(std::string_view text);
bool tokenAccepted(uint32_t token);
HapticRequest parseHapticRequest(std::string_view text);

// Whether a request's target reaches the named channel of that code:
// 0 every named channel, 1 the two rifle channels, 2..7 that channel.
bool targetReaches(int32_t target, int32_t channelCode);

// The reply to a handshake, without its terminating NUL.
std::string handshakeReply(unsigned batteryLevel);

// What one channel does with a request, after its native multipliers.
struct NativeOutput {
    enum class Type { None, Kick, Rumble } type = Type::None;
    int32_t power = 0;     // 0..255
    float seconds = 0.0f;  // rumbles only
};

NativeOutput scaleNativeRequest(RequestKind kind, int32_t power, int32_t durationMs, int32_t kickPowerCoef,
                                int32_t rumblePowerCoef, int32_t durationCoef);

}  // namespace native
