// talonix-window-shots: starts the companion as a user does and writes a
// picture of its main window on every page, without and with the advanced
// settings, as 24-bit BMP files into a folder (scripts/screenshots turns
// them into the PNG files the README shows).
#include <windows.h>

#include <cstdio>
#include <string>

#include "CompanionProcess.h"
#include "FakeVrRuntime.h"
#include "PresetText.h"
#include "WindowDriver.h"

namespace {

constexpr int kDesignShotWidth = 1160, kDesignShotHeight = 774;

bool writeWindowPicture(HWND window, const std::wstring& path) {
    RECT place{};
    GetWindowRect(window, &place);
    const int width = place.right - place.left, height = place.bottom - place.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!picture) return false;
    HGDIOBJ previous = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
    GdiFlush();
    const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + imageBytes),
                          0, 0, sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)};
    bool written = false;
    kit::UniqueHandle out(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out) {
        DWORD n = 0;
        written = WriteFile(out.get(), &file, sizeof file, &n, nullptr) &&
                  WriteFile(out.get(), &info.bmiHeader, sizeof info.bmiHeader, &n, nullptr) &&
                  WriteFile(out.get(), bits, imageBytes, &n, nullptr) && out.close();
    }
    SelectObject(memory, previous);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 || std::wstring(argv[1]) == L"--help" || std::wstring(argv[1]) == L"-h") {
        std::printf(
            "usage: talonix-window-shots FOLDER\n"
            "Starts the companion from dist/ (simulated devices) as a user starts it and writes\n"
            "page-N.bmp (N = 1..3) and page-N-advanced.bmp (N = 1..5) of its main window into FOLDER,\n"
            "page-4-advanced-devices.bmp once the devices are shown, and page-1-advanced-enlarged.bmp\n"
            "and page-5-advanced-enlarged.bmp with the window at 1.5 times its size, and\n"
            "page-1-advanced-game.bmp with a game in the VR scene (a test VR runtime).\n");
        return argc == 2 ? 0 : 2;
    }
    const std::wstring folder = argv[1];
    CreateDirectoryW(folder.c_str(), nullptr);

    // A VR runtime with a game, for the game's preset control (the last picture).
    fake_vr::FakeVrRuntime runtime;
    runtime.addGame("steam.app.620", "Space Game", 620);
    CompanionProcess companion;
    // A user's presets: the first one is selected at start.
    PresetText snappy{"Snappy_rifle"}, soft{"Soft_pistol"};
    for (ChannelTokens& channel : soft.channels) channel.kickPower = 35;
    companion.writeProgramFile(L"Profils.txt", snappy.line() + "\n" + soft.line() + "\n");
    if (!companion.start()) {
        std::fprintf(stderr, "window-shots: the companion did not start\n");
        return 1;
    }
    WindowDriver ui(companion);
    // Away from the screen's top-left corner, where Wine shows its own
    // notification area (and the program's icon in it) when the desktop has none.
    SetWindowPos(companion.window(), nullptr, 200, 200, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    SetForegroundWindow(companion.window());
    // Painted whole at its new place before the first picture.
    RedrawWindow(companion.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(500);
    const int tabs[] = {0, 136, 137, 138, 144, 1453};
    int failures = 0;
    auto shoot = [&](int page, bool advanced) {
        ui.commandAndWait(tabs[page]);
        Sleep(700);  // every control repainted
        const std::wstring name = L"page-" + std::to_wstring(page) + (advanced ? L"-advanced" : L"") + L".bmp";
        if (writeWindowPicture(companion.window(), folder + L"\\" + name)) {
            std::printf("window-shots: %ls\n", name.c_str());
        } else {
            std::fprintf(stderr, "window-shots: could not write %ls\n", name.c_str());
            ++failures;
        }
    };
    for (int page = 1; page <= 3; ++page) shoot(page, false);
    ui.commandAndWait(1452);
    for (int page = 1; page <= 5; ++page) shoot(page, true);
    // The channels page once the devices have been read (about 10 s after
    // start-up), with a spare device added to a second channel.
    ui.commandAndWait(tabs[4]);
    companion.waitFor([&] { return ui.visible(193); }, 20000);
    HWND addList = ui.control(426);  // the first column's "Add output" list
    SendMessageW(addList, CB_SETCURSEL, 1, 0);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(companion.window(), WM_COMMAND, MAKEWPARAM(426, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(addList), SMTO_BLOCK, 5000, &result);
    Sleep(1000);
    if (writeWindowPicture(companion.window(), folder + L"\\page-4-advanced-devices.bmp"))
        std::printf("window-shots: page-4-advanced-devices.bmp\n");
    else
        ++failures;

    // Enlarged by half: every control scales with the window.
    ui.commandAndWait(tabs[1]);
    SetWindowPos(companion.window(), nullptr, 0, 0, 1740, 1161, SWP_NOZORDER | SWP_NOMOVE);
    Sleep(700);
    if (writeWindowPicture(companion.window(), folder + L"\\page-1-advanced-enlarged.bmp"))
        std::printf("window-shots: page-1-advanced-enlarged.bmp\n");
    else
        ++failures;
    ui.commandAndWait(tabs[5]);
    Sleep(700);
    if (writeWindowPicture(companion.window(), folder + L"\\page-5-advanced-enlarged.bmp"))
        std::printf("window-shots: page-5-advanced-enlarged.bmp\n");
    else
        ++failures;
    SetWindowPos(companion.window(), nullptr, 0, 0, kDesignShotWidth, kDesignShotHeight, SWP_NOZORDER | SWP_NOMOVE);
    // A game in the VR scene, seen while a channel listens to the vibrations:
    // the preset bar offers to bind the preset to it.
    ui.commandAndWait(tabs[1]);
    ui.commandAndWait(101);
    companion.waitForLog("VR runtime : connected\n");
    runtime.changeScene(620);
    companion.waitFor([&] { return ui.visible(1762); }, 5000);
    Sleep(700);
    if (writeWindowPicture(companion.window(), folder + L"\\page-1-advanced-game.bmp"))
        std::printf("window-shots: page-1-advanced-game.bmp\n");
    else
        ++failures;
    // The kick animation's window ("Display Talonix\nrenderer"), at rest.
    ui.commandAndWait(112);
    Sleep(1500);
    if (HWND animation = FindWindowW(L"OpenGLWindow", nullptr)) {
        if (writeWindowPicture(animation, folder + L"\\animation.bmp"))
            std::printf("window-shots: animation.bmp\n");
        else
            ++failures;
    }
    companion.close();
    return failures ? 1 : 0;
}
