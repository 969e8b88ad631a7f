/*
 * Turns a float setting into label text by rebuilding a rounded scientific form as plain decimal,
 * and converts a demo percentage and a raw acceleration limit into the integers their controls
 * use.
 */
#include "SettingValues.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Preset.h"

std::wstring FormatSettingValue(float value) {
    if (!std::isfinite(value)) return L"-";
    if (value == 0.0f) return L"\u221E";

    // Five significant digits, then written out without an exponent.
    char scientific[32];
    // Traces: 7.5 gives "7.5000e+00", so digits "75000" and exponent 0, giving "7.5000" and then
    // "7.5"; 0.001 gives "1.0000e-03", so "0.0010000" and then "0.001"; 12345678 gives
    // "1.2346e+07", so "12346000".
    std::snprintf(scientific, sizeof scientific, "%.4e", static_cast<double>(value));
    const bool negative = scientific[0] == '-';
    const char* mantissa = scientific + (negative ? 1 : 0);
    const char* exponentText = std::strchr(mantissa, 'e');
    if (!exponentText) return L"-";
    const int exponent = std::atoi(exponentText + 1);
    std::string digits;
    for (const char* c = mantissa; c < exponentText; ++c)
        if (*c >= '0' && *c <= '9') digits += *c;

    std::string plain;
    if (exponent < 0) {
        // Exponent -3 needs two zeros after the point before the first digit.
        plain = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
        plain = digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        plain = digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
                digits.substr(static_cast<size_t>(exponent) + 1);
    }
    // Trimming only happens when there is a point, so the zeros padded onto a whole number stay.
    if (plain.find('.') != std::string::npos) {
        while (plain.back() == '0') plain.pop_back();
        if (plain.back() == '.') plain.pop_back();
    }
    if (negative) plain.insert(plain.begin(), '-');
    return std::wstring(plain.begin(), plain.end());
}

int demoDevicePower(float percent) {
    // 2.55 is not exact in double and lies just under it, so 100 × 2.55 is just below 255 and
    // truncates to 254.
    const double scaled = std::trunc(static_cast<double>(percent) * 2.55);
    // An infinite or NaN product would make fmod return NaN, so it is mapped to 0 first.
    if (!std::isfinite(scaled)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(std::fmod(scaled, 256.0)));
}

int acceleroSliderPosition(float rawCounts) {
    // 4096 raw counts / 409.6 = 10, which is position 10, or 1.0 G.
    const double position = std::round(static_cast<double>(rawCounts) / kAcceleroRawPerTenthG);
    // NaN fails both comparisons, so it also ends here as 0.
    if (!(position > -1e6 && position < 1e6)) return 0;  // the slider clamps what is left
    return static_cast<int>(position);
}
