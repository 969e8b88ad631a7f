/*
 * Builds the labels of the channel page's device boxes and the single line that Channels.txt
 * stores, with names narrowed to 8-bit characters.
 */
#include "ChannelText.h"

namespace {

constexpr size_t kBoxTextUnits = 199;  // a buffer of 200 with its terminator
constexpr size_t kBreakIndex = 11;

}  // namespace

std::wstring deviceBoxText(const std::wstring& name, unsigned battery, bool connected) {
    std::wstring text = name + L"\nBattery : " + std::to_wstring(battery) + (connected ? L"\nConnected" : L"\nPaired");
    if (text.size() > kBoxTextUnits) text.resize(kBoxTextUnits);
    // The text.size() test keeps the index in range after the cut above.
    if (name.size() > kBreakIndex && text.size() > kBreakIndex) text[kBreakIndex] = L'\n';
    return text;
}

std::string channelsFileName(const std::wstring& name) {
    std::string out;
    out.reserve(name.size());
    // Each unit keeps only its low byte, so any unit above 0xFF turns into some other character.
    for (wchar_t unit : name) out += unit == L' ' ? '_' : static_cast<char>(unit & 0xFF);
    return out;
}

std::string channelsOrderLine(const std::vector<std::vector<std::wstring>>& channels, bool* narrowedLossily) {
    std::string line;
    bool lossy = false;
    // Example: the channels {"A B", "C"} and {"D"} give A_B C | D.
    for (size_t n = 0; n < channels.size(); ++n) {
        if (n) line += " | ";
        for (size_t i = 0; i < channels[n].size(); ++i) {
            if (i) line += ' ';
            line += channelsFileName(channels[n][i]);
            for (wchar_t unit : channels[n][i]) lossy = lossy || unit > 0xFF;
        }
    }
    if (narrowedLossily) *narrowedLossily = lossy;
    return line;
}
