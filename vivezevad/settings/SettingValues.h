// How the settings controls show and convert their values: the text of a
// value label, a demo percentage as a device power, the knuckles-fix
// acceleration limit as a slider position.
#pragma once

#include <string>

// A setting as its value label shows it: 0 is the infinity sign (a rumble
// of no set length); any other value is plain decimal with at most five
// significant digits, no exponent and no trailing point (0.001, 0.25, 1,
// 7.5). Non-finite values, which no control can hold, show as "-".
std::wstring FormatSettingValue(float value);

// A demo power in percent as a device power 0..255: the percentage times
// 2.55 in double precision, truncated, taken modulo 256 (100 % gives 254).
int demoDevicePower(float percent);

// The "Accelero max value (G)" slider position (tenths of G) nearest to a
// limit in raw counts (409.6 counts per tenth of G).
int acceleroSliderPosition(float rawCounts);
