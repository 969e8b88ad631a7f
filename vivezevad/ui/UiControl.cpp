/*
 * Keeps every child control in one process-wide registry, which showPage and relayout walk in
 * creation order. create builds each window from a ControlRow and stores its design rectangle and
 * rounded region. drawText and drawPicture store the look they are given on the control, so
 * relayout can repeat it after a resize. They also update the size that windowSize reports. Combo
 * boxes are subclassed so that drawComboFace follows their own painting.
 */
#include "UiControl.h"

#include <commctrl.h>

#include <cwchar>
#include <memory>
#include <vector>

#include "Palette.h"

namespace {

// designWidth/Height are the size the design rectangles refer to; lastWidth/Height are the size of
// the most recent layout or draw.
struct Layout {
    std::vector<std::unique_ptr<UiControl>> registry;  // creation order, never shrunk
    int page = 0;
    int designWidth = 1160, designHeight = 774;
    int lastWidth = 1160, lastHeight = 774;
    HFONT bold = nullptr;
};

Layout& layout() {
    static Layout* const state = new Layout();  // lives until the process ends
    return *state;
}

// One 20-unit bold Arial, made by the first create and shared by all bold text.
HFONT createBoldFont() {
    return CreateFontW(20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_OUTLINE_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS, L"Arial");
}

// Measured with GetWindowRect, so any non-client frame is included, and moved to the origin: a
// window at (100,50)-(260,90) gives {0,0,160,40}.
RECT clientSizeOf(HWND window) {
    RECT bounds{};
    GetWindowRect(window, &bounds);
    return RECT{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
}

// Fills the window's region, or its whole rectangle when it has none.
void fillShape(HDC dc, HWND window, HBRUSH brush, bool throughRegion) {
    // GetWindowRgn returns ERROR when the window has no region. Then, or when FillRgn fails, the
    // whole rectangle is filled instead.
    if (throughRegion) {
        HRGN shape = CreateRectRgn(0, 0, 0, 0);
        bool filled = GetWindowRgn(window, shape) != ERROR && FillRgn(dc, shape, brush);
        DeleteObject(shape);
        if (filled) return;
    }
    RECT whole = clientSizeOf(window);
    FillRect(dc, &whole, brush);
}

// Truncates toward zero: 333 at factor 1.1 gives 366.
int scaled(int value, double factor) { return static_cast<int>(value * factor); }

// A combo box paints its own face whenever it paints: ours goes on top.
LRESULT CALLBACK comboFaceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // On WM_PAINT the default painting runs first, so drawComboFace draws over it.
    if (message != WM_PAINT) return DefSubclassProc(window, message, wParam, lParam);
    LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    drawComboFace(window);
    return result;
}

}  // namespace

// Every call resets both the design size and the last size to the size given. The size passed to
// the last call is therefore the one relayout scales every control from.
UiControl& UiControl::create(const ControlRow& row, int currentWidth, int currentHeight, HWND parent,
                             HINSTANCE instance, void* creationParameter, HWND* created) {
    Layout& state = layout();
    std::unique_ptr<UiControl> control(new UiControl());
    if (!state.bold) state.bold = createBoldFont();
    control->x_ = row.x;
    control->y_ = row.y;
    control->width_ = row.width;
    control->height_ = row.height;
    control->className_ = row.className;
    control->advancedOnly_ = row.advancedOnly;
    control->suppressed_ = row.suppressed;
    state.designWidth = state.lastWidth = currentWidth;
    state.designHeight = state.lastHeight = currentHeight;
    control->parent_ = parent;
    control->window_ =
        CreateWindowExW(0, row.className, row.text, row.style, row.x, row.y, row.width, row.height, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)), instance, creationParameter);
    if (created) *created = control->window_;
    control->regionLeft_ = row.regionLeft;
    control->regionTop_ = row.regionTop;
    control->regionRight_ = row.regionRight;
    control->regionBottom_ = row.regionBottom;
    control->regionEllipse_ = row.regionEllipse;
    // A region is made only when some region field is non-zero, at design coordinates to match the
    // unscaled window.
    if (control->hasRegion())
        SetWindowRgn(control->window_,
                     CreateRoundRectRgn(row.regionLeft, row.regionTop, row.regionRight, row.regionBottom,
                                        row.regionEllipse, row.regionEllipse),
                     TRUE);  // the window owns the region from here on
    if (control->className_ == L"ComboBox") SetWindowSubclass(control->window_, comboFaceProc, 1, 0);
    control->pages_ = row.pages;
    state.registry.push_back(std::move(control));
    return *state.registry.back();
}

// A linear search; a null handle or an unregistered window gives nullptr.
UiControl* UiControl::find(HWND window) {
    if (!window) return nullptr;
    for (const std::unique_ptr<UiControl>& control : layout().registry)
        if (control->window_ == window) return control.get();
    return nullptr;
}

bool UiControl::hasRegion() const {
    return regionLeft_ != 0 || regionTop_ != 0 || regionRight_ != 0 || regionBottom_ != 0 || regionEllipse_ != 0;
}

void UiControl::show(bool on) {
    visible_ = on;
    ShowWindow(window_, on ? SW_SHOW : SW_HIDE);
}

// Unsuppressing shows the control again only when its pages hold the current page.
void UiControl::setSuppressed(bool flag) {
    suppressed_ = flag;
    if (flag)
        show(false);
    else
        show(holdsPage(pages_, layout().page));
}

// visible_ starts true, so the first call hides every control that is not on the page.
// Advanced-only controls are hidden when advanced is off, and suppressed ones are never shown.
// Every combo box on the page takes the focus in registry order, so the last one keeps it.
void showPage(int page, bool showAdvanced) {
    for (const std::unique_ptr<UiControl>& control : layout().registry) {
        const bool onPage = holdsPage(control->pages_, page);
        if (control->visible_ && (!onPage || (control->advancedOnly_ && !showAdvanced))) control->show(false);
        if (onPage) {
            if (!control->visible_ && !control->suppressed_ && (showAdvanced || !control->advancedOnly_))
                control->show(true);
            if (control->className_ == L"ComboBox") SetFocus(control->window_);
        }
    }
    layout().page = page;
}

// Scales from the design size: at 580 x 387 both factors are 0.5, so a control at x 200 with width
// 100 becomes x 100 with width 50. Positions and regions change only when the size changed or
// `force` is set, but every control on the page is repainted on each call.
void relayout(int page, int windowWidth, int windowHeight, bool force) {
    Layout& state = layout();
    const bool changed = force || windowWidth != state.lastWidth || windowHeight != state.lastHeight;
    if (changed) {
        state.lastWidth = windowWidth;
        state.lastHeight = windowHeight;
    }
    const double sx = static_cast<double>(windowWidth) / state.designWidth;
    const double sy = static_cast<double>(windowHeight) / state.designHeight;
    for (const std::unique_ptr<UiControl>& control : state.registry) {
        if (!holdsPage(control->pages_, page)) continue;
        if (changed) {
            SetWindowPos(control->window_, HWND_TOP, scaled(control->x_, sx), scaled(control->y_, sy),
                         scaled(control->width_, sx), scaled(control->height_, sy), SWP_NOOWNERZORDER);
            // The region is rebuilt at the new scale, with its corner ellipse scaled separately in
            // width and height.
            if (control->hasRegion())
                SetWindowRgn(
                    control->window_,
                    CreateRoundRectRgn(scaled(control->regionLeft_, sx), scaled(control->regionTop_, sy),
                                       scaled(control->regionRight_, sx), scaled(control->regionBottom_, sy),
                                       scaled(control->regionEllipse_, sx), scaled(control->regionEllipse_, sy)),
                    TRUE);
        }
        // The look comes from the last drawText or drawPicture call: a picture wins over text, and
        // controls never custom-drawn paint themselves.
        if (control->className_ == L"ComboBox")
            drawComboFace(control->window_);
        else if (control->customDrawn_ && control->picture_)
            drawPicture(windowWidth, windowHeight, control->window_, control->picture_, control->transparentPicture_,
                        control->transparentColour_);
        else if (control->customDrawn_)
            drawText(windowWidth, windowHeight, control->window_, control->brush_, control->bold_, control->fillRegion_,
                     control->textColour_);
    }
}

// A plain button is light grey, and green while pressed; drawText turns the text black on the
// light grey brush.
void drawButton(int windowWidth, int windowHeight, HWND control, UINT drawAction, UINT itemState, bool isToggle,
                bool isOn, bool offIsDarkGreen, bool bold) {
    const COLORREF light = paletteColour(PaletteColour::LightGrey);
    if (!isToggle) {
        HBRUSH face = paletteBrush((itemState & ODS_SELECTED) ? PaletteColour::Green : PaletteColour::LightGrey);
        drawText(windowWidth, windowHeight, control, face, bold, true, light);
        return;
    }
    const PaletteColour off = offIsDarkGreen ? PaletteColour::DarkGreen : PaletteColour::Coral;
    // A toggle that is on shows green and, while pressed, its off colour (coral when
    // offIsDarkGreen is false).
    if (drawAction & ODA_DRAWENTIRE)
        drawText(windowWidth, windowHeight, control, paletteBrush(isOn ? PaletteColour::Green : off), bold, true,
                 light);
    // Pressed: the colour the switch is about to take.
    if ((drawAction & ODA_SELECT) && (itemState & ODS_SELECTED))
        drawText(windowWidth, windowHeight, control, paletteBrush(isOn ? off : PaletteColour::Green), bold, true,
                 light);
}

// The look is stored before painting, even when no device context is available; unregistered
// controls are ignored. Text beyond 199 characters is cut.
void drawText(int windowWidth, int windowHeight, HWND control, HBRUSH brush, bool bold, bool fillRegion,
              COLORREF textColour) {
    UiControl* found = UiControl::find(control);
    if (!found) return;
    found->brush_ = brush;
    found->bold_ = bold;
    found->fillRegion_ = fillRegion;
    found->textColour_ = textColour;
    found->customDrawn_ = true;
    layout().lastWidth = windowWidth;
    layout().lastHeight = windowHeight;

    wchar_t text[200] = L"";
    GetWindowTextW(control, text, 200);
    RECT area = clientSizeOf(control);
    HDC dc = GetDC(control);
    if (!dc) return;
    if (brush) {
        // Light grey backgrounds always get black text, whatever colour was asked for.
        if (brush == paletteBrush(PaletteColour::LightGrey)) textColour = paletteColour(PaletteColour::Black);
        fillShape(dc, control, brush, fillRegion);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, textColour);
    // The previous font is saved only for bold text and put back before the context is released.
    HGDIOBJ previous = bold ? SelectObject(dc, layout().bold) : nullptr;
    DrawTextW(dc, text, -1, &area, DT_CENTER | DT_TOP);
    if (previous) SelectObject(dc, previous);
    ReleaseDC(control, dc);
}

// The stretched copy is rebuilt only when the source handle or the control's size changes;
// otherwise only the blit runs. A zero-sized control or a missing bitmap draws nothing, though the
// picture is still stored.
void drawPicture(int windowWidth, int windowHeight, HWND control, HBITMAP bitmap, bool transparent,
                 COLORREF transparentColour) {
    UiControl* found = UiControl::find(control);
    if (!found) return;
    layout().lastWidth = windowWidth;
    layout().lastHeight = windowHeight;
    found->customDrawn_ = true;
    if (!found->dc_) found->dc_ = GetDC(control);  // kept: a pictured control is redrawn on every layout
    found->transparentColour_ = transparentColour;
    found->transparentPicture_ = transparent;
    found->picture_ = bitmap;
    if (!found->dc_ || !bitmap) return;  // a missing resource draws nothing

    RECT area = clientSizeOf(control);
    if (area.right <= 0 || area.bottom <= 0) return;
    HDC memory = CreateCompatibleDC(found->dc_);
    if (found->scaledFrom_ != bitmap || found->scaledWidth_ != area.right || found->scaledHeight_ != area.bottom) {
        if (found->scaledPicture_) DeleteObject(found->scaledPicture_);
        found->scaledPicture_ = CreateCompatibleBitmap(found->dc_, area.right, area.bottom);
        found->scaledFrom_ = bitmap;
        found->scaledWidth_ = area.right;
        found->scaledHeight_ = area.bottom;
        HDC source = CreateCompatibleDC(found->dc_);
        HGDIOBJ previousSource = SelectObject(source, bitmap);
        HGDIOBJ previousScaled = SelectObject(memory, found->scaledPicture_);
        BITMAP size{};
        GetObjectW(bitmap, sizeof size, &size);
        // Nearest pixel: the transparent colour stays exact.
        SetStretchBltMode(memory, COLORONCOLOR);
        StretchBlt(memory, 0, 0, area.right, area.bottom, source, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
        SelectObject(source, previousSource);
        DeleteDC(source);
        SelectObject(memory, previousScaled);
    }
    HGDIOBJ previous = SelectObject(memory, found->scaledPicture_);
    // TransparentBlt skips every pixel of transparentColour; otherwise the stretched copy is
    // copied whole.
    if (transparent)
        TransparentBlt(found->dc_, 0, 0, area.right, area.bottom, memory, 0, 0, area.right, area.bottom,
                       transparentColour);
    else
        BitBlt(found->dc_, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    DeleteDC(memory);
}

// Stores nothing on the control, so relayout does not repeat this fill.
void fill(HWND control, HBRUSH brush, bool throughRegion) {
    HDC dc = GetDC(control);
    if (!dc) return;
    fillShape(dc, control, brush, throughRegion);
    ReleaseDC(control, dc);
}

// Paints over the combo box's own face: its edit text (up to 39 characters) on light grey, and "
// V" on a dark green button area.
void drawComboFace(HWND combo) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(combo, &info)) return;
    wchar_t text[40] = L"";
    if (info.hwndItem) GetWindowTextW(info.hwndItem, text, 40);
    HDC dc = GetDC(combo);
    if (!dc) return;
    FillRect(dc, &info.rcItem, paletteBrush(PaletteColour::LightGrey));
    FillRect(dc, &info.rcButton, paletteBrush(PaletteColour::DarkGreen));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, paletteColour(PaletteColour::Black));
    DrawTextW(dc, text, -1, &info.rcItem, DT_LEFT);
    DrawTextW(dc, L" V", -1, &info.rcButton, DT_LEFT);
    ReleaseDC(combo, dc);
}

int currentPage() { return layout().page; }

SIZE windowSize() { return SIZE{layout().lastWidth, layout().lastHeight}; }

// Null until the first create.
HFONT boldFont() { return layout().bold; }

// Looks up the field's parent in the registry and checks its class name, so fields of any other
// window get nullptr. The returned brush paints the field's background.
HBRUSH comboFieldColours(HDC dc, HWND field) {
    UiControl* combo = UiControl::find(GetParent(field));
    if (!combo) return nullptr;
    wchar_t name[16] = L"";
    GetClassNameW(combo->getWindow(), name, 16);
    if (wcscmp(name, L"ComboBox") != 0) return nullptr;
    SetTextColor(dc, paletteColour(PaletteColour::Black));
    SetBkColor(dc, paletteColour(PaletteColour::LightGrey));
    return paletteBrush(PaletteColour::LightGrey);
}
