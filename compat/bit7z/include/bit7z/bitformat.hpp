// Archive formats by their 7-Zip format id; the 7-Zip library builds a
// format's class id from it.
#pragma once

#include <cstdint>

namespace bit7z {

class BitInFormat {
public:
    constexpr explicit BitInFormat(uint8_t id) : id_(id) {}
    constexpr uint8_t value() const { return id_; }

private:
    uint8_t id_;
};

namespace BitFormat {
inline constexpr BitInFormat Zip{0x01};   // read and written
inline constexpr BitInFormat Rar{0x03};   // RAR 1.5 to 4
inline constexpr BitInFormat Rar5{0xCC};  // RAR 5
}  // namespace BitFormat

}  // namespace bit7z
