/*
 * Sends messages to the companion's main window and its controls from the test process, finding
 * each control by id through control(), so a test acts as a user would and reads back what the
 * window shows. command posts and returns at once. commandAndWait, pick and slide send with
 * SendMessageTimeout (10 s, SMTO_BLOCK), so they return only after the window's thread has handled
 * the message. The dialog helpers poll through the companion's waitFor until a visible window of
 * the companion's process matches the title, read its text, answer it, then wait for it to be
 * destroyed.
 */
#include "WindowDriver.h"

#include <commctrl.h>

#include <vector>

// Posted rather than sent, so this returns before the window handles it and a command that opens a
// modal box cannot block the test. lParam carries the control's handle, as a real notification
// does.
void WindowDriver::command(int id, int code) const {
    PostMessageW(companion_.window(), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control(id)));
}

// A zero from SendMessageTimeoutW, whether from the 10 s timeout or a failure, becomes false.
bool WindowDriver::commandAndWait(int id, int code) const {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(companion_.window(), WM_COMMAND, MAKEWPARAM(id, code),
                               reinterpret_cast<LPARAM>(control(id)), SMTO_BLOCK, 10000, &result) != 0;
}

// CB_SETCURSEL changes the selection without notifying the parent, so CBN_SELCHANGE follows it
// explicitly; in this order, the handler reads the new selection.
void WindowDriver::pick(int id, int index) const {
    SendMessageW(control(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    commandAndWait(id, CBN_SELCHANGE);
}

// The trackbar's position is set first, then WM_HSCROLL carries TB_THUMBPOSITION with the position
// in its high word, so the parent's handler finds the same value whichever one it reads.
void WindowDriver::slide(int id, int position) const {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(control(id), TBM_SETPOS, TRUE, position, SMTO_BLOCK, 10000, &result);
    SendMessageTimeoutW(companion_.window(), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                        reinterpret_cast<LPARAM>(control(id)), SMTO_BLOCK, 10000, &result);
}

int WindowDriver::sliderPosition(int id) const { return static_cast<int>(SendMessageW(control(id), TBM_GETPOS, 0, 0)); }

void WindowDriver::setText(int id, const std::wstring& text) const { SetWindowTextW(control(id), text.c_str()); }

// Text past 255 characters is cut off; a missing control leaves the buffer empty.
std::wstring WindowDriver::text(int id) const {
    wchar_t buffer[256] = L"";
    GetWindowTextW(control(id), buffer, 256);
    return buffer;
}

// The length is asked first so the buffer fits; CB_GETLBTEXT writes a terminating null, hence the
// extra character that resize then drops. An index out of range gives CB_ERR, which is negative,
// and so "(none)".
std::wstring WindowDriver::itemText(int combo, int index) const {
    LRESULT length = SendMessageW(control(combo), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return L"(none)";
    std::wstring item(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(control(combo), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item.data()));
    item.resize(static_cast<size_t>(length));
    return item;
}

int WindowDriver::itemCount(int combo) const {
    return static_cast<int>(SendMessageW(control(combo), CB_GETCOUNT, 0, 0));
}

int WindowDriver::selection(int combo) const {
    return static_cast<int>(SendMessageW(control(combo), CB_GETCURSEL, 0, 0));
}

// Reads the screen rather than the control's own drawing, so a window covering the control changes
// the result; the point is 4 pixels right of the left edge, at half the height.
COLORREF WindowDriver::onScreen(int id) const {
    RECT place{};
    GetWindowRect(control(id), &place);
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, place.left + 4, (place.top + place.bottom) / 2);
    ReleaseDC(nullptr, screen);
    return colour;
}

std::wstring WindowDriver::answerMessageBox(const std::wstring& title, int answer, DWORD timeoutMs) const {
    auto isTheBox = [&](HWND window) {
        wchar_t text[128] = L"";
        GetWindowTextW(window, text, 128);
        return IsWindowVisible(window) && title == text;
    };
    HWND box = nullptr;
    companion_.waitFor(
        [&] {
            box = findProcessWindow(GetProcessId(companion_.process()), isTheBox);
            return box != nullptr;
        },
        timeoutMs);
    if (!box) return L"";
    wchar_t text[512] = L"";
    // Read before answering, since the click destroys the box.
    GetDlgItemTextW(box, 0xFFFF, text, 512);  // the message's static
    // Posted so this thread never waits on the box's handler; the wait for the box to go is then
    // bounded at 5 s.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    companion_.waitFor([&] { return !IsWindow(box); }, 5000);
    return text;
}

std::wstring WindowDriver::answerSaveDialog(const std::wstring& title, const std::wstring& target, DWORD timeoutMs,
                                            LONGLONG* confirmedAt) const {
    HWND dialog = nullptr;
    companion_.waitFor(
        [&] {
            dialog = findProcessWindow(GetProcessId(companion_.process()), [&](HWND w) {
                wchar_t text[64] = L"";
                GetWindowTextW(w, text, 64);
                return IsWindowVisible(w) && classOf(w) == L"#32770" && title == text;
            });
            return dialog != nullptr;
        },
        timeoutMs);
    if (!dialog) return L"(no dialog)";
    // The file name's edit box: inside the combo box (cmb13, a ComboBoxEx under Wine) of
    // explorer-style dialogs, or edt1 in others.
    HWND name = nullptr;
    wchar_t proposed[MAX_PATH] = L"";
    // Polled for up to 3 s: success needs the edit box to be found and to hold a non-empty
    // proposed name, which is what this returns.
    companion_.waitFor(
        [&] {
            HWND box = GetDlgItem(dialog, 0x47C);
            HWND inner = box ? FindWindowExW(box, nullptr, L"ComboBox", nullptr) : nullptr;
            name = FindWindowExW(inner ? inner : box, nullptr, L"Edit", nullptr);
            if (!name) name = GetDlgItem(dialog, 0x480);
            // Another process's control: WM_GETTEXT, as GetWindowText reads only captions there.
            return name && SendMessageW(name, WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(proposed)) > 0;
        },
        3000);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()));
    // The counter is taken after the name is written and before OK is posted.
    if (confirmedAt) *confirmedAt = counterNow();
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    companion_.waitFor([&] { return !IsWindow(dialog); }, 5000);
    return proposed;
}
