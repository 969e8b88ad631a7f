// talonix-console-reader PID: attaches to the console of process PID and
// prints whether its window is visible, then the text on its screen buffer,
// one line per row with trailing blanks removed. The end-to-end tests use it
// to see what the companion's hidden console holds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: talonix-console-reader PID\n");
        return 2;
    }
    // Standard output stays the pipe or file it was given: only the
    // console changes.
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    FreeConsole();
    if (!AttachConsole(static_cast<DWORD>(strtoul(argv[1], nullptr, 10)))) {
        fprintf(stderr, "AttachConsole failed: %lu\n", GetLastError());
        return 1;
    }
    HWND window = GetConsoleWindow();
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        fprintf(stderr, "no screen buffer: %lu\n", GetLastError());
        return 1;
    }
    std::string text = std::string("window ") +
                       (window == nullptr         ? "none"
                        : IsWindowVisible(window) ? "visible"
                                                  : "hidden") +
                       "\n";
    std::vector<char> row(static_cast<size_t>(info.dwSize.X));
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterA(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read)) {
            // A row that cannot be read is not a blank row: say so rather
            // than print a screen with a hole in it.
            fprintf(stderr, "row %d cannot be read: %lu\n", y, GetLastError());
            return 1;
        }
        std::string line(row.data(), read);
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return 0;
}
