// The main window's pictures, bitmap resources loaded once at start-up.
#pragma once

#include <windows.h>

void loadPictures(HINSTANCE instance);
// The picture of this resource id; none when it is not one of them or did
// not load (the drawing code draws nothing then).
HBITMAP picture(int resourceId);
