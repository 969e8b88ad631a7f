// The main window's colours, and one solid brush per colour, made before
// the program starts and kept for the life of the process.
#pragma once

#include <windows.h>

enum class PaletteColour { DarkGreen, Green, LightGrey, Coral, Grey, Black };

COLORREF paletteColour(PaletteColour colour);
HBRUSH paletteBrush(PaletteColour colour);
