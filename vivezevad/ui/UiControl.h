// The main window's child controls: standard buttons, statics, combo boxes
// and trackbars that the program lays out, scales and paints itself.
//
// Every control is made once and kept in one registry, in creation order;
// page switching, re-layout and repainting walk it. Positions, sizes and
// rounded regions are given in design units of the 1160 x 774 window and
// scaled with the window. The window procedure decides which look a control
// gets and calls the drawing functions below from its paint and draw-item
// handlers. Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>

// The pages a control is shown on, as a set of page numbers 0..31.
using PageSet = uint32_t;
constexpr PageSet onPages(std::initializer_list<int> pages) {
    PageSet set = 0;
    for (int page : pages) set |= PageSet{1} << page;
    return set;
}
constexpr bool holdsPage(PageSet set, int page) { return page >= 0 && page < 32 && (set >> page) & 1; }

// What a control is made from: one row of a page's table.
struct ControlRow {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
    int x, y, width, height;
    PageSet pages;
    int regionLeft = 0, regionTop = 0, regionRight = 0, regionBottom = 0, regionEllipse = 0;  // all 0: no region
    bool advancedOnly = false;
    bool suppressed = false;
};

class UiControl {
public:
    // Makes the window at its design rectangle (the window is `currentWidth`
    // x `currentHeight`, the design size) and registers it. `created`, when
    // given, receives the window handle.
    static UiControl& create(const ControlRow& row, int currentWidth, int currentHeight, HWND parent,
                             HINSTANCE instance, void* creationParameter = nullptr, HWND* created = nullptr);
    // The registered control with this window, or none.
    static UiControl* find(HWND window);

    HWND getWindow() const { return window_; }
    bool isVisible() const { return visible_; }
    bool isSuppressed() const { return suppressed_; }
    bool isCustomDrawn() const { return customDrawn_; }
    void setSuppressed(bool flag);
    void setText(const std::wstring& text) { SetWindowTextW(window_, text.c_str()); }

private:
    friend void showPage(int, bool);
    friend void relayout(int, int, int, bool);
    friend void drawText(int, int, HWND, HBRUSH, bool, bool, COLORREF);
    friend void drawPicture(int, int, HWND, HBITMAP, bool, COLORREF);

    UiControl() = default;
    bool hasRegion() const;
    void show(bool on);

    HDC dc_ = nullptr;
    HBRUSH brush_ = nullptr;
    bool customDrawn_ = false;
    bool bold_ = false;
    bool fillRegion_ = false;
    bool suppressed_ = false;
    bool advancedOnly_ = false;
    std::wstring className_;
    COLORREF textColour_ = 0;
    COLORREF transparentColour_ = 0;
    HBITMAP picture_ = nullptr;
    HWND window_ = nullptr;
    HWND parent_ = nullptr;
    bool visible_ = true;
    bool transparentPicture_ = false;
    PageSet pages_ = 0;
    // The picture stretched to the control's size, made when the size or
    // the picture changes: blitting it is cheap, stretching a large
    // picture on every paint is not.
    HBITMAP scaledPicture_ = nullptr;
    HBITMAP scaledFrom_ = nullptr;
    int scaledWidth_ = 0, scaledHeight_ = 0;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    int regionLeft_ = 0, regionTop_ = 0, regionRight_ = 0, regionBottom_ = 0, regionEllipse_ = 0;
};

// Shows the controls of `page` (the advanced-only ones only with
// `showAdvanced`; suppressed ones never) and hides every other one. The
// last combo box shown gets the keyboard focus.
void showPage(int page, bool showAdvanced);
// Moves and sizes the controls of `page` for a window of width x height when
// that size changed (or `force`), then repaints those the program draws.
void relayout(int page, int windowWidth, int windowHeight, bool force);

// The looks. The window size is the main window's client size.
void drawButton(int windowWidth, int windowHeight, HWND control, UINT drawAction, UINT itemState, bool isToggle,
                bool isOn, bool offIsDarkGreen, bool bold);
void drawText(int windowWidth, int windowHeight, HWND control, HBRUSH brush, bool bold, bool fillRegion,
              COLORREF textColour);
void drawPicture(int windowWidth, int windowHeight, HWND control, HBITMAP bitmap, bool transparent,
                 COLORREF transparentColour);
void fill(HWND control, HBRUSH brush, bool throughRegion);
void drawComboFace(HWND combo);
// WM_CTLCOLOREDIT for the edit field of one of our combo boxes: black on
// light grey, like the rest of its face. Nothing for any other field.
HBRUSH comboFieldColours(HDC dc, HWND field);

int currentPage();
// The window size the controls were last laid out or drawn for (the size
// they were created for until then): the size the drawing functions take.
SIZE windowSize();
HFONT boldFont();
