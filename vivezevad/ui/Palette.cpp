/*
 * Both lookups index the arrays by the enumerator's value, so the table order must stay that of
 * PaletteColour. The brushes are made during static initialisation and never deleted.
 */
#include "Palette.h"

namespace {

constexpr COLORREF kColours[] = {
    RGB(43, 70, 58),     // dark green
    RGB(6, 184, 89),     // green
    RGB(243, 243, 243),  // light grey
    RGB(255, 127, 80),   // coral
    RGB(120, 120, 120),  // grey
    RGB(0, 0, 0),        // black
};
constexpr int kCount = sizeof kColours / sizeof kColours[0];

struct Brushes {
    HBRUSH brush[kCount];
    Brushes() {
        for (int i = 0; i < kCount; ++i) brush[i] = CreateSolidBrush(kColours[i]);
    }
};
const Brushes brushes;  // static initialisation, before wWinMain

}  // namespace

COLORREF paletteColour(PaletteColour colour) { return kColours[static_cast<int>(colour)]; }

HBRUSH paletteBrush(PaletteColour colour) { return brushes.brush[static_cast<int>(colour)]; }
