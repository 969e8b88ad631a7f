#include <gmock/gmock.h>

#include "ui/Palette.h"
#include "ui/UiControl.h"

namespace {

// The size that ControlRow coordinates are given in; relayout scales from it.
constexpr int kDesignWidth = 1160, kDesignHeight = 774;

LRESULT CALLBACK parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// A visible top-level window standing in for the main window. The registry
// of controls lives as long as the process: each test uses pages of its own.
class UiKit : public ::testing::Test {
protected:
    void SetUp() override {
        // A static local registers the class once per process; a second RegisterClassExW for the
        // same name fails and would trip the assert in every later test.
        static const ATOM registered = [] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = parentProc;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            windowClass.lpszClassName = L"UiKitTestParent";
            return RegisterClassExW(&windowClass);
        }();
        ASSERT_NE(registered, 0);
        // WS_VISIBLE is needed because IsWindowVisible is false for any child of a hidden parent,
        // and pixels are read from what is shown.
        parent = CreateWindowExW(0, L"UiKitTestParent", L"controls", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                 kDesignWidth, kDesignHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { DestroyWindow(parent); }

    UiControl& make(ControlRow row) {
        return UiControl::create(row, kDesignWidth, kDesignHeight, parent, GetModuleHandleW(nullptr));
    }
    static ControlRow statik(int id, int x, int y, int w, int h, PageSet pages) {
        return ControlRow{id, L"STATIC", L"text", WS_CHILD | WS_VISIBLE, x, y, w, h, pages};
    }
    RECT placeOf(HWND control) const {
        RECT place{};
        GetWindowRect(control, &place);
        // Two points map the RECT's two corners from screen to parent client coordinates.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
        return place;
    }
    // Reads the painted pixel through the control's own DC, in its client coordinates.
    static COLORREF pixel(HWND control, int x, int y) {
        HDC dc = GetDC(control);
        COLORREF colour = GetPixel(dc, x, y);
        ReleaseDC(control, dc);
        return colour;
    }

    HWND parent = nullptr;
};

RECT regionBox(HWND control) {
    // -1 on every side marks a control without a window region, for which GetWindowRgn returns
    // ERROR.
    RECT box{-1, -1, -1, -1};
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(control, region) != ERROR) GetRgnBox(region, &box);
    DeleteObject(region);
    return box;
}

}  // namespace

TEST_F(UiKit, RegionsAreOptionalAndEverythingScalesWithTheWindow) {
    UiControl& plain = make(statik(9001, 100, 50, 80, 30, onPages({11})));
    ControlRow rounded = statik(9002, 300, 200, 100, 40, onPages({11}));
    rounded.regionRight = 101;
    rounded.regionBottom = 41;
    rounded.regionEllipse = 20;
    UiControl& round = make(rounded);

    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(plain.getWindow(), probe), ERROR) << "all-zero region values: no region";
    DeleteObject(probe);
    // A rounded rectangle's region ends one unit inside its right and bottom edges.
    EXPECT_EQ(regionBox(round.getWindow()).right, 100);
    EXPECT_EQ(regionBox(round.getWindow()).bottom, 40);

    // Doubling the window doubles each value: the plain control at (100, 50) sized 80 by 30 moves
    // to (200, 100) sized 160 by 60, and the region made as (0, 0, 101, 41) is rebuilt as (0, 0,
    // 202, 82), whose box ends at 201 and 81.
    relayout(11, 2 * kDesignWidth, 2 * kDesignHeight, false);
    RECT place = placeOf(plain.getWindow());
    EXPECT_EQ(place.left, 200);
    EXPECT_EQ(place.top, 100);
    EXPECT_EQ(place.right - place.left, 160);
    EXPECT_EQ(place.bottom - place.top, 60);
    place = placeOf(round.getWindow());
    EXPECT_EQ(place.left, 600);
    EXPECT_EQ(place.top, 400);
    EXPECT_EQ(regionBox(round.getWindow()).right, 201);  // (0, 0, 202, 82)
    EXPECT_EQ(regionBox(round.getWindow()).bottom, 81);

    // Back to the design size, and a size that does not divide evenly: truncated.
    relayout(11, kDesignWidth * 3 / 2, kDesignHeight * 3 / 2, false);
    place = placeOf(plain.getWindow());
    EXPECT_EQ(place.left, 150);
    EXPECT_EQ(place.right - place.left, 120);
}

TEST_F(UiKit, PagesAdvancedOnlyAndSuppressedControls) {
    UiControl& common = make(statik(9011, 10, 10, 50, 20, onPages({12})));
    UiControl& other = make(statik(9012, 10, 40, 50, 20, onPages({13})));
    ControlRow advancedRow = statik(9013, 10, 70, 50, 20, onPages({12}));
    advancedRow.advancedOnly = true;
    UiControl& advanced = make(advancedRow);
    ControlRow hiddenRow = statik(9014, 10, 100, 50, 20, onPages({12}));
    hiddenRow.suppressed = true;
    // Clearing WS_VISIBLE makes the window start hidden, in line with its suppressed flag.
    hiddenRow.style &= ~WS_VISIBLE;
    UiControl& hidden = make(hiddenRow);

    // Shown means the registry and the window itself both report the control as visible.
    auto shown = [](UiControl& c) { return c.isVisible() && IsWindowVisible(c.getWindow()) != FALSE; };
    showPage(12, false);
    EXPECT_TRUE(shown(common));
    EXPECT_FALSE(shown(other));
    // With false as the second argument of showPage, advanced-only controls stay hidden.
    EXPECT_FALSE(shown(advanced));
    EXPECT_FALSE(shown(hidden));
    EXPECT_EQ(currentPage(), 12);

    // The advanced settings come and go without a page change.
    showPage(12, true);
    EXPECT_TRUE(shown(advanced));
    showPage(12, false);
    EXPECT_FALSE(shown(advanced));

    // Suppressed stays hidden across page switches until released on its page.
    showPage(13, true);
    EXPECT_FALSE(shown(common));
    EXPECT_TRUE(shown(other));
    // Released while page 13 is current, the control stays hidden; the next showPage of page 12
    // brings it up.
    hidden.setSuppressed(false);
    EXPECT_FALSE(shown(hidden)) << "released on another page";
    showPage(12, true);
    EXPECT_TRUE(shown(hidden));
    // Suppressing again hides it at once, and showing its page again does not bring it back.
    hidden.setSuppressed(true);
    EXPECT_FALSE(shown(hidden));
    showPage(12, true);
    EXPECT_FALSE(shown(hidden));
}

TEST_F(UiKit, TheLastComboBoxOfThePageGetsTheFocus) {
    make(ControlRow{9021, L"ComboBox", L"", WS_CHILD | CBS_DROPDOWN, 10, 10, 120, 200, onPages({14})});
    UiControl& last =
        make(ControlRow{9022, L"ComboBox", L"", WS_CHILD | CBS_DROPDOWN, 10, 60, 120, 200, onPages({14})});
    // Activates the parent so that focus can move into its controls on this thread.
    SetForegroundWindow(parent);
    showPage(14, false);
    HWND focus = GetFocus();
    // A CBS_DROPDOWN combo box has an edit child, which may hold the focus instead of the combo
    // box itself.
    EXPECT_TRUE(focus == last.getWindow() || GetParent(focus) == last.getWindow());
}

TEST_F(UiKit, LooksFillThroughTheRegionWithThePaletteColours) {
    ControlRow row = statik(9031, 400, 300, 120, 40, onPages({15}));
    row.regionRight = 121;
    row.regionBottom = 41;
    row.regionEllipse = 30;
    UiControl& button = make(row);
    showPage(15, false);
    UpdateWindow(parent);
    const HWND w = button.getWindow();
    const COLORREF green = paletteColour(PaletteColour::Green), coral = paletteColour(PaletteColour::Coral),
                   darkGreen = paletteColour(PaletteColour::DarkGreen),
                   lightGrey = paletteColour(PaletteColour::LightGrey);
    struct Case {
        UINT action, state;
        bool toggle, on, offDarkGreen;
        COLORREF face;
    };
    // Each row gives action, state, whether the button toggles, whether it is on, whether it shows
    // dark green when off, and the expected face; pressed toggles show the other state's colour, a
    // pressed push button green.
    const Case cases[] = {
        {ODA_DRAWENTIRE, 0, true, true, false, green},
        {ODA_DRAWENTIRE, 0, true, false, false, coral},
        {ODA_DRAWENTIRE, 0, true, false, true, darkGreen},     // a tab
        {ODA_SELECT, ODS_SELECTED, true, true, false, coral},  // pressed: the other state's colour
        {ODA_SELECT, ODS_SELECTED, true, false, false, green},
        {ODA_DRAWENTIRE, 0, false, false, false, lightGrey},  // push button
        {ODA_SELECT, ODS_SELECTED, false, false, false, green},
    };
    for (const Case& c : cases) {
        drawButton(kDesignWidth, kDesignHeight, w, c.action, c.state, c.toggle, c.on, c.offDarkGreen, false);
        // (5, 30) lies inside the 120 by 40 face clear of the rounded corners; (0, 0) lies outside
        // a region whose corner ellipse is 30.
        EXPECT_EQ(pixel(w, 5, 30), c.face) << "action " << c.action << " toggle " << c.toggle << " on " << c.on;
        EXPECT_NE(pixel(w, 0, 0), c.face) << "the corner is outside the rounded region";
    }
    EXPECT_TRUE(button.isCustomDrawn());
}

TEST_F(UiKit, DrawingForAWindowOutsideTheRegistryDoesNothing) {
    HWND stranger = CreateWindowExW(0, L"STATIC", L"x", WS_CHILD | WS_VISIBLE, 600, 10, 50, 30, parent, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(parent);
    EXPECT_EQ(UiControl::find(stranger), nullptr);
    // The window is unknown to the registry, so neither draw call may paint it.
    drawText(kDesignWidth, kDesignHeight, stranger, paletteBrush(PaletteColour::Coral), true, false, 0);
    drawPicture(kDesignWidth, kDesignHeight, stranger, nullptr, false, 0);
    EXPECT_NE(pixel(stranger, 25, 25), paletteColour(PaletteColour::Coral));
    EXPECT_EQ(UiControl::find(nullptr), nullptr);
}

TEST_F(UiKit, AComboBoxKeepsItsFaceWhenItPaintsItself) {
    UiControl& combo = make(
        ControlRow{9041, L"ComboBox", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 600, 400, 140, 200, onPages({16})});
    showPage(16, false);
    // Invalidating and then calling UpdateWindow runs the paint now rather than at a later message
    // loop.
    InvalidateRect(combo.getWindow(), nullptr, TRUE);
    UpdateWindow(combo.getWindow());  // the combo box's own paint, then ours
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(combo.getWindow(), &info));
    // Two units inside the drop-down button's top-left corner the face must be dark green.
    EXPECT_EQ(pixel(combo.getWindow(), info.rcButton.left + 2, info.rcButton.top + 2),
              paletteColour(PaletteColour::DarkGreen));
}
