// Drives the companion's main window from outside, as a user's clicks and
// key presses arrive: by control ids, with WM_COMMAND notifications.
#pragma once

#include <windows.h>

#include <string>

#include "CompanionProcess.h"

class WindowDriver {
public:
    explicit WindowDriver(const CompanionProcess& companion) : companion_(companion) {}

    HWND control(int id) const { return GetDlgItem(companion_.window(), id); }
    bool visible(int id) const { return IsWindowVisible(control(id)) != FALSE; }
    // A click (BN_CLICKED) or another notification from control `id`.
    void command(int id, int code = BN_CLICKED) const;
    // The same, returning once the window has handled it (never for a
    // command that opens a message box: that waits for the box).
    bool commandAndWait(int id, int code = BN_CLICKED) const;
    // Selects item `index` of combo box `id` as a user's pick does, and
    // returns once the window has handled it.
    void pick(int id, int index) const;
    // Moves slider `id` to `position` as a user's drag ends there, and
    // returns once the window has handled it.
    void slide(int id, int position) const;
    int sliderPosition(int id) const;
    void setText(int id, const std::wstring& text) const;
    std::wstring text(int id) const;
    std::wstring itemText(int combo, int index) const;
    int itemCount(int combo) const;
    int selection(int combo) const;
    // What the screen shows a few pixels inside a control's left edge.
    COLORREF onScreen(int id) const;

    // The message box the program shows with this title: waits for it,
    // returns its text, and answers it with button `answer` (IDOK, IDYES,
    // IDNO). Empty when none came within `timeoutMs`.
    std::wstring answerMessageBox(const std::wstring& title, int answer, DWORD timeoutMs = 5000) const;
    // The save dialog the program shows with this title: waits for it,
    // fills in `target` as the file's name and confirms it (OK), then waits
    // until it has gone. Returns the name the dialog proposed, "(no dialog)"
    // when none came within `timeoutMs`; `confirmedAt`, when given, gets the
    // counter (QueryPerformanceCounter) just before the OK was sent.
    std::wstring answerSaveDialog(const std::wstring& title, const std::wstring& target, DWORD timeoutMs = 10000,
                                  LONGLONG* confirmedAt = nullptr) const;

private:
    HWND textField(int id) const;

    const CompanionProcess& companion_;
};
