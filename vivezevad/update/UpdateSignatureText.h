// The update archive's signature as published beside it: an ECDSA P-256
// signature over the archive's SHA-256, in the DER form the releaser's
// signing tool writes (a sequence of the two integers r and s). Windows'
// own cryptography checks it in the fixed form, r then s, 32 bytes each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace update {

using RawSignature = std::array<uint8_t, 64>;  // r, then s, big-endian
using PublicKey = std::array<uint8_t, 64>;     // the curve point: x, then y, big-endian

// The fixed form of a DER signature; none when the bytes are not exactly
// one such sequence (cut short, trailing bytes, a length that lies, an
// integer that is negative, longer than 32 bytes or not minimally encoded).
std::optional<RawSignature> signatureFromDer(std::string_view der);

// A public key written as 128 hexadecimal digits (x then y); none otherwise.
std::optional<PublicKey> publicKeyFromHex(std::string_view hex);

}  // namespace update
