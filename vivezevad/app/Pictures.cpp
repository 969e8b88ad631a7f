#include "Pictures.h"

namespace {

// Resource ids of the main window's pictures, in the order they are loaded.
constexpr WORD kPictureIds[11] = {143, 8, 144, 151, 149, 150, 148, 146, 145, 154, 155};
HBITMAP pictures[11] = {};

}  // namespace

void loadPictures(HINSTANCE instance) {
    for (int i = 0; i < 11; ++i) pictures[i] = LoadBitmapW(instance, MAKEINTRESOURCEW(kPictureIds[i]));
}

HBITMAP picture(int resourceId) {
    for (int i = 0; i < 11; ++i)
        if (kPictureIds[i] == resourceId) return pictures[i];
    return nullptr;
}
