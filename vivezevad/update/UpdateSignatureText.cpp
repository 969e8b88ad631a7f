/*
 * Turns the published update signature and key text into the fixed-size byte arrays the checker
 * uses. signatureFromDer reads the outer SEQUENCE tag and length, requires that length to cover
 * exactly the remaining bytes, then has readInteger put r into the first 32 bytes and s into the
 * last 32. readLength accepts only the short form and minimal one- or two-byte long forms.
 * publicKeyFromHex maps each pair of hex digits to one byte.
 */
#include "UpdateSignatureText.h"

namespace update {

namespace {

// Reads one DER length at `at`; short and one- or two-byte long forms.
std::optional<size_t> readLength(std::string_view der, size_t& at) {
    if (at >= der.size()) return std::nullopt;
    const uint8_t first = static_cast<uint8_t>(der[at++]);
    if (first < 0x80) return first;
    const int bytes = first & 0x7f;
    // 0x80 (no length bytes) is rejected, and more than two length bytes are too, so no length
    // here can exceed 65535.
    if (bytes == 0 || bytes > 2) return std::nullopt;
    size_t length = 0;
    for (int i = 0; i < bytes; ++i) {
        if (at >= der.size()) return std::nullopt;
        length = length << 8 | static_cast<uint8_t>(der[at++]);
    }
    if (length < 0x80) return std::nullopt;  // not the shortest form
    return length;
}

// One INTEGER, written right-aligned into `out` (32 bytes).
bool readInteger(std::string_view der, size_t& at, uint8_t* out) {
    if (at >= der.size() || der[at++] != 0x02) return false;
    const std::optional<size_t> length = readLength(der, at);
    // The length is compared with the bytes still left rather than adding it to `at`, so a large
    // length cannot wrap past the end.
    if (!length || *length == 0 || *length > der.size() - at) return false;
    std::string_view value = der.substr(at, *length);
    at += *length;
    if (static_cast<uint8_t>(value[0]) & 0x80) return false;  // negative
    // A leading zero is allowed only when it stops the next byte's high bit from reading as a
    // sign. For example, 00 FF followed by 31 more bytes is 33 bytes long and becomes 32 once the
    // zero is stripped.
    if (value.size() > 1 && value[0] == 0) {
        if (!(static_cast<uint8_t>(value[1]) & 0x80)) return false;  // a zero byte that was not needed
        value.remove_prefix(1);
    }
    if (value.size() > 32) return false;
    // `raw` starts zeroed, so a short integer keeps its leading zeros: a 31-byte r fills
    // out[1..31] and out[0] stays 0.
    for (size_t i = 0; i < value.size(); ++i) out[32 - value.size() + i] = static_cast<uint8_t>(value[i]);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<RawSignature> signatureFromDer(std::string_view der) {
    size_t at = 0;
    if (der.empty() || der[at++] != 0x30) return std::nullopt;
    const std::optional<size_t> length = readLength(der, at);
    // The sequence must end exactly at the last byte, so a truncated or padded signature fails
    // here.
    if (!length || *length != der.size() - at) return std::nullopt;
    RawSignature raw{};
    if (!readInteger(der, at, raw.data()) || !readInteger(der, at, raw.data() + 32) || at != der.size())
        return std::nullopt;
    return raw;
}

std::optional<PublicKey> publicKeyFromHex(std::string_view hex) {
    PublicKey key{};
    // A key must be exactly 128 characters; any non-hex digit at any position rejects the whole
    // key.
    if (hex.size() != key.size() * 2) return std::nullopt;
    for (size_t i = 0; i < key.size(); ++i) {
        const int high = hexDigit(hex[2 * i]), low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return key;
}

}  // namespace update
