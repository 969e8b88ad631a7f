/*
 * Checks two parsers used to verify updates. signatureFromDer accepts only a strict DER SEQUENCE
 * of exactly two positive INTEGERs, r and s, and turns them into a 64-byte RawSignature, with r in
 * the first 32 bytes and s in the last 32, each right-aligned. publicKeyFromHex accepts exactly
 * 128 hexadecimal digits in either case and returns 64 bytes.
 */
#include <gtest/gtest.h>

#include "update/UpdateSignatureText.h"

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text += static_cast<char>(v);
    return text;
}

// Tag 0x02 with a one-byte short-form length, so this builder only works for contents under 128
// bytes; sequence below has the same limit.
std::string integer(const std::string& value) { return bytes({0x02, static_cast<int>(value.size())}) + value; }

std::string sequence(const std::string& content) { return bytes({0x30, static_cast<int>(content.size())}) + content; }

}  // namespace

TEST(UpdateSignatureText, ADerSignatureBecomesRThenSRightAligned) {
    const std::string high(32, '\xab');  // a top bit set: written with a leading zero byte
    // The leading zero byte only keeps r positive and is dropped from the result. s is two bytes
    // long.
    const auto signature = update::signatureFromDer(sequence(integer('\0' + high) + integer(bytes({0x01, 0x02}))));
    ASSERT_TRUE(signature.has_value());
    update::RawSignature expected{};
    for (int i = 0; i < 32; ++i) expected[i] = 0xab;
    // s is right-aligned: its two bytes land at 62 and 63, and bytes 32 to 61 stay zero.
    expected[62] = 0x01;
    expected[63] = 0x02;
    EXPECT_EQ(*signature, expected);
}

TEST(UpdateSignatureText, WhatIsNotExactlyOneSignatureIsRefused) {
    const std::string r = integer(std::string(32, '\x11'));
    const std::string s = integer(std::string(32, '\x22'));
    const std::string whole = sequence(r + s);
    struct Case {
        const char* name;
        std::string der;
    };
    // Every rule is enforced: the length must match the content exactly (r + s are 68 bytes, so
    // 0x45 is one too many), the short length form must be used where it fits, integers must be
    // minimal, non-empty, positive and at most 32 bytes, and there must be exactly two integers
    // and nothing after them.
    const Case cases[] = {
        {"empty", ""},
        {"cut in the header", whole.substr(0, 1)},
        {"cut in s", whole.substr(0, whole.size() - 1)},
        {"a byte after it", whole + '\0'},
        {"another tag", bytes({0x31}) + whole.substr(1)},
        {"one integer", sequence(r)},
        {"three integers", sequence(r + s + s)},
        {"a length that lies", bytes({0x30, 0x45}) + r + s},
        {"a long length form for a short length", bytes({0x30, 0x81, 0x44}) + r + s},
        {"a negative r", sequence(integer(bytes({0x80})) + s)},
        {"an empty r", sequence(integer("") + s)},
        {"a zero byte that was not needed", sequence(integer(bytes({0x00, 0x01})) + s)},
        {"r longer than 32 bytes", sequence(integer(bytes({0x00, 0x80}) + std::string(32, '\x01')) + s)},
        {"s as another type", sequence(r + bytes({0x04, 0x01, 0x01}))},
    };
    for (const Case& c : cases) EXPECT_FALSE(update::signatureFromDer(c.der).has_value()) << c.name;
    EXPECT_TRUE(update::signatureFromDer(whole).has_value());
}

TEST(UpdateSignatureText, APublicKeyIs128HexadecimalDigits) {
    // 64 'a' digits fill bytes 0 to 31 with 0xaa. 62 zeros and "Ff" make bytes 32 to 62 zero and
    // byte 63 0xff, which also shows that mixed case is accepted.
    const std::string digits = std::string(64, 'a') + std::string(62, '0') + "Ff";
    const auto key = update::publicKeyFromHex(digits);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ((*key)[0], 0xaa);
    EXPECT_EQ((*key)[32], 0x00);
    EXPECT_EQ((*key)[63], 0xff);
    // 127 digits, 129 digits, a non-hex digit and empty text are all refused.
    EXPECT_FALSE(update::publicKeyFromHex(digits.substr(1)).has_value());
    EXPECT_FALSE(update::publicKeyFromHex(digits + "0").has_value());
    EXPECT_FALSE(update::publicKeyFromHex(std::string(127, '0') + "g").has_value());
    EXPECT_FALSE(update::publicKeyFromHex("").has_value());
}
