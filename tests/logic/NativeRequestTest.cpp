/*
 * Tests the pure functions that read a native game's request text and shape the reply.
 * leadingNumber converts numbers leniently, and hasMarker, handshakeToken and isHandshake read
 * handshakes. parseHapticRequest splits a haptic request into kind, power, target and duration,
 * and targetReaches maps a target onto channel codes. handshakeReply writes the answer, and
 * scaleNativeRequest applies the multipliers passed to it. Every function takes plain strings or
 * numbers, so no device or pipe is involved.
 */
#include "native/NativeRequest.h"

#include <gtest/gtest.h>

#include <string>

using namespace native;

namespace {

// Puts a raw byte between head and tail, so target values such as 1, 9 or 0x81, which are not
// printable digits, can be placed in a request.
std::string withTargetByte(const std::string& head, char byte, const std::string& tail = "") {
    return head + std::string(1, byte) + tail;
}

}  // namespace

// Leading white space is skipped and one sign is read. Digits then run until the first non-digit,
// and no digits gives 0. Values beyond int32 saturate to its ends, so "99999999999" gives
// 2147483647.
TEST(LeadingNumber, ConvertsLikeTheLenientCConversion) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"255", 255},
        {"007", 7},
        {" 12", 12},
        {"\t-5", -5},
        {"+9x", 9},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"12|4", 12},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.expected) << '"' << c.text << '"';
}

// Only the first three characters are compared, so bare "978" passes while "97" and "979x0|255"
// fail.
TEST(Marker, IsTheFirstThreeCharacters) {
    EXPECT_TRUE(hasMarker("978x37813"));
    EXPECT_TRUE(hasMarker("978"));
    EXPECT_FALSE(hasMarker("97"));
    EXPECT_FALSE(hasMarker("979x0|255"));
    EXPECT_FALSE(hasMarker(""));
}

// The wrapped case spells out the rule: the remainder by the first modulus must be divisible by
// the second. Zero is refused even though that remainder is zero.
TEST(Token, RuleUsesBothModuliInUnsigned32BitArithmetic) {
    EXPECT_TRUE(tokenAccepted(kTokenFirstModulus));
    EXPECT_TRUE(tokenAccepted(kTokenSecondModulus));
    EXPECT_TRUE(tokenAccepted(kTokenFirstModulus * 3 + kTokenSecondModulus * 2));
    EXPECT_FALSE(tokenAccepted(0));
    EXPECT_FALSE(tokenAccepted(kTokenSecondModulus + 1));
    EXPECT_FALSE(tokenAccepted(kTokenFirstModulus + 1));
    // A negative token wraps to a large unsigned value.
    uint32_t wrapped = static_cast<uint32_t>(-static_cast<int32_t>(kTokenFirstModulus));
    EXPECT_EQ(tokenAccepted(wrapped), (wrapped % kTokenFirstModulus) % kTokenSecondModulus == 0);
}

// The token is read by leadingNumber rules from index 4, past the marker and one separator; junk
// or nothing there gives 0. isHandshake accepts bare "978" yet refuses "978x0|255", whose token
// also reads 0.
TEST(Token, StartsAtPositionFour) {
    EXPECT_EQ(handshakeToken("978x37813"), 37813u);
    EXPECT_EQ(handshakeToken("978x  421abc"), 421u);
    EXPECT_EQ(handshakeToken("978xjunk"), 0u);
    EXPECT_EQ(handshakeToken("978"), 0u);
    EXPECT_TRUE(isHandshake("978x37813"));
    EXPECT_TRUE(isHandshake("978"));
    EXPECT_FALSE(isHandshake("978x0|255"));
}

// The character after "978x" picks the kind: 0 is a kick, 1 a rumble, anything else Unknown. The
// number after the first '|' is the power. A target byte is stored one lower, as 9 gives 8, and a
// missing byte (NUL) or a negative one gives 0. With no target byte the target is 1. Durations
// take at most four characters, so "|15009" gives 1500. Digits right after the power's '|' are a
// duration, with target 0.
TEST(HapticRequest, ParsesTheFourForms) {
    struct Case {
        std::string text;
        RequestKind kind;
        int32_t power, target, durationMs;
    };
    const Case cases[] = {
        // form A: no target byte, target 1 (both rifle channels), no duration
        {"978x0|255", RequestKind::Kick, 255, 1, 0},
        {"978x1|255", RequestKind::Rumble, 255, 1, 0},
        {"978x0|12", RequestKind::Kick, 12, 1, 0},
        {"978x0|255x1500", RequestKind::Kick, 255, 1, 0},
        // form B: target byte then end
        {withTargetByte("978x0|200|", 1), RequestKind::Kick, 200, 0, 0},
        {withTargetByte("978x0|200|", 2), RequestKind::Kick, 200, 1, 0},
        {withTargetByte("978x0|200|", 8), RequestKind::Kick, 200, 7, 0},
        {withTargetByte("978x0|200|", 9), RequestKind::Kick, 200, 8, 0},
        {withTargetByte("978x0|200|", '\x81'), RequestKind::Kick, 200, 0, 0},  // negative byte
        {"978x0|200|", RequestKind::Kick, 200, 0, 0},                          // byte missing: NUL
        // form C: target byte, '|', four duration characters
        {withTargetByte("978x1|200|", 4, "|1500"), RequestKind::Rumble, 200, 3, 1500},
        {withTargetByte("978x1|200|", 3, "|15009"), RequestKind::Rumble, 200, 2, 1500},
        {withTargetByte("978x1|200|", 3, "|"), RequestKind::Rumble, 200, 2, 0},
        // form D: duration right after the power
        {"978x1|120|0500", RequestKind::Rumble, 120, 0, 500},
        {"978x1|120|05", RequestKind::Rumble, 120, 0, 5},
        // unknown kinds and odd powers
        {"978x2|255", RequestKind::Unknown, 255, 1, 0},
        {"978x0|-12", RequestKind::Kick, -12, 1, 0},
        {"978x0|abc", RequestKind::Kick, 0, 1, 0},
        {"978x0|", RequestKind::Kick, 0, 1, 0},
    };
    for (const Case& c : cases) {
        HapticRequest r = parseHapticRequest(c.text);
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.power, c.power) << c.text;
        EXPECT_EQ(r.target, c.target) << c.text;
        EXPECT_EQ(r.durationMs, c.durationMs) << c.text;
    }
}

// Target 0 reaches codes 2 to 7, target 1 only codes 2 and 3, and any other target only its own
// code. Targets 8 and -1 reach nothing.
TEST(HapticRequest, TargetsReachTheirChannels) {
    for (int32_t code = 2; code <= 7; ++code) {
        EXPECT_TRUE(targetReaches(0, code));
        EXPECT_EQ(targetReaches(1, code), code == 2 || code == 3);
        EXPECT_EQ(targetReaches(code, code), true);
        EXPECT_FALSE(targetReaches(8, code));
        EXPECT_FALSE(targetReaches(-1, code));
    }
    EXPECT_FALSE(targetReaches(4, 5));
}

// The fixed fourteen-character text is followed by the level's low 8 bits in decimal, so 263 is
// written as 7.
TEST(HandshakeReply, WritesTheLevelAfterTheTemplatesFourteenCharacters) {
    EXPECT_EQ(handshakeReply(7), "284|731904265|7");
    EXPECT_EQ(handshakeReply(100), "284|731904265|100");
    EXPECT_EQ(handshakeReply(0), "284|731904265|0");
    EXPECT_EQ(handshakeReply(255 + 8), "284|731904265|7");  // low 8 bits
}

// A kick's power is scaled by the kick multiplier over 100, truncated and held to 0..255: 200 at
// 150 gives 300, sent as 255, and 99 at 50 gives 49.5, sent as 49. A rumble scales power the same
// way and scales the duration by its own multiplier, then converts to seconds: 1500 ms at 50 gives
// 750 ms, so 0.75 s. A rumble whose scaled duration truncates to 0 ms or below yields None, and so
// does any Unknown kind.
TEST(NativeScaling, KicksAndRumblesThroughTheMultipliers) {
    struct Case {
        RequestKind kind;
        int32_t power, durationMs, kickCoef, rumbleCoef, durationCoef;
        NativeOutput::Type type;
        int32_t outPower;
        float seconds;
    };
    using T = NativeOutput::Type;
    const Case cases[] = {
        {RequestKind::Kick, 255, 0, 100, 100, 100, T::Kick, 255, 0.0f},
        {RequestKind::Kick, 200, 0, 150, 100, 100, T::Kick, 255, 0.0f},  // 300 limited
        {RequestKind::Kick, 99, 0, 50, 100, 100, T::Kick, 49, 0.0f},     // truncated
        {RequestKind::Kick, -12, 0, 100, 100, 100, T::Kick, 0, 0.0f},    // below 0
        {RequestKind::Kick, 0, 0, 100, 100, 100, T::Kick, 0, 0.0f},      // power 0 still kicks
        {RequestKind::Kick, 255, 0, 0, 100, 100, T::Kick, 0, 0.0f},
        {RequestKind::Rumble, 200, 1500, 100, 150, 50, T::Rumble, 255, 0.75f},
        {RequestKind::Rumble, 120, 500, 100, 100, 100, T::Rumble, 120, 0.5f},
        {RequestKind::Rumble, 255, 0, 100, 100, 100, T::None, 0, 0.0f},  // no duration
        {RequestKind::Rumble, 255, 1, 100, 100, 50, T::None, 0, 0.0f},   // 0.5 ms truncates to 0
        {RequestKind::Rumble, 255, -40, 100, 100, 100, T::None, 0, 0.0f},
        {RequestKind::Rumble, 255, 1000, 100, 100, 0, T::None, 0, 0.0f},
        {RequestKind::Unknown, 255, 1000, 100, 100, 100, T::None, 0, 0.0f},
    };
    for (const Case& c : cases) {
        NativeOutput out = scaleNativeRequest(c.kind, c.power, c.durationMs, c.kickCoef, c.rumbleCoef, c.durationCoef);
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.kind) << " power " << c.power << " duration " << c.durationMs);
        EXPECT_EQ(out.type, c.type);
        // None cases carry zeros only as filler, so their power and seconds are not compared.
        if (out.type == T::None) continue;
        EXPECT_EQ(out.power, c.outPower);
        EXPECT_FLOAT_EQ(out.seconds, c.seconds);
    }
}
