/*
 * Table-driven settings pages and the drawing helpers they share are built here. A page hands in
 * tables of sliders, switches and plain controls. build creates every control from them in design
 * units, and the window's messages come back through command, draw and sliderMoved, which look the
 * control id up in those tables. Each slider row carries a parameter that reads, writes and labels
 * its setting, so moving a slider applies the value at once and the value label follows. The hooks
 * ownCommand and drawOwn run before the tables, and controlCreated runs after each plain control
 * is made.
 */
#include "SettingControls.h"

#include <commctrl.h>

#include <cwchar>

#include "../settings/SettingValues.h"
#include "../ui/Palette.h"

namespace setting_controls {

namespace {

constexpr DWORD kSlider = WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS;
// The height, in design units, of each slider's caption and value label.
constexpr int kLabelHeight = 20;

}  // namespace

std::wstring decimalLabel(int value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", value);
    return text;
}

// Example: slider position 1250 is shown as FormatSettingValue(1.25f). The slider works in whole
// steps while the setting is in thousandths.
std::wstring thousandthsLabel(int value) { return FormatSettingValue(static_cast<float>(value) / 1000.0f); }

// Example: position 15 is shown as 1.5.
std::wstring tenthsLabel(int value) { return FormatSettingValue(static_cast<float>(value) / 10.0f); }

void drawToggle(const DRAWITEMSTRUCT& item, bool on) {
    // Sizes come from the current window size, so the drawing scales with the window.
    const SIZE size = windowSize();
    drawButton(size.cx, size.cy, item.hwndItem, item.itemAction, item.itemState, true, on, false, false);
}

void drawPlainButton(const DRAWITEMSTRUCT& item) {
    const SIZE size = windowSize();
    drawButton(size.cx, size.cy, item.hwndItem, item.itemAction, item.itemState, false, false, false, false);
}

void drawStatusText(const DRAWITEMSTRUCT& item) {
    const SIZE size = windowSize();
    drawText(size.cx, size.cy, item.hwndItem, paletteBrush(PaletteColour::LightGrey), false, false,
             paletteColour(PaletteColour::Black));
}

void drawHeading(const DRAWITEMSTRUCT& item) {
    const SIZE size = windowSize();
    drawText(size.cx, size.cy, item.hwndItem, nullptr, true, false, paletteColour(PaletteColour::LightGrey));
}

// FALSE skips erasing the background. The control's own drawing covers its whole area.
void redrawControl(const PageContext& context, int id) { InvalidateRect(context.control(id), nullptr, FALSE); }

void showStatusText(const PageContext& context, int id, const std::wstring& text) {
    HWND line = context.control(id);
    // Without a control of this id there is nothing to update.
    if (!line) return;
    wchar_t shown[200] = L"";
    GetWindowTextW(line, shown, 200);
    // Setting the text repaints this one control, and only when it changed.
    if (text != shown) SetWindowTextW(line, text.c_str());
}

}  // namespace setting_controls

using namespace setting_controls;

void SettingsPage::build(const PageContext& context) {
    for (const SliderRow& row : sliders_) createSlider(context, row);
    for (const ControlRow& row : controls_) {
        HWND created = nullptr;
        // The created handle is passed out so that controlCreated can finish the control.
        UiControl::create(row, kDesignWidth, kDesignHeight, context.window, context.instance, nullptr, &created);
        controlCreated(context, row, created);
    }
}

bool SettingsPage::command(const PageContext& context, int id, HWND) {
    // The page's own handler goes first, so it can take an id before the switch table does.
    if (ownCommand(context, id)) return true;
    if (const SwitchRow* row = switchRow(id)) {
        // toggle changes the setting itself. The control is only invalidated, so its next
        // WM_DRAWITEM draws the new state through on().
        row->toggle();
        redrawControl(context, id);
        return true;
    }
    return false;
}

bool SettingsPage::draw(const PageContext& context, const DRAWITEMSTRUCT& item) {
    // As with commands, the page's own drawing comes before the table lookups.
    if (drawOwn(context, item)) return true;
    const int id = static_cast<int>(item.CtlID);
    if (isValueLabelOrCaption(id)) {
        drawStatusText(item);
    } else if (const SwitchRow* row = switchRow(id)) {
        drawToggle(item, row->on());
    } else {
        return false;
    }
    return true;
}

bool SettingsPage::sliderMoved(const PageContext& context, HWND slider, int) {
    const SliderRow* row = sliderRow(GetDlgCtrlID(slider));
    if (!row) return false;
    // The trackbar has already moved, so its position is read back instead of being derived from
    // the scroll code. The setting and its label both follow that same position.
    const int position = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
    row->parameter.apply(position);
    SetWindowTextW(context.control(row->valueId), row->parameter.label(position).c_str());
    return true;
}

void SettingsPage::refresh(const PageContext& context) {
    for (const SliderRow& row : sliders_) {
        HWND slider = context.control(row.id);
        // The position is left unchanged. FALSE keeps this call from redrawing the slider itself.
        SendMessageW(slider, TBM_SETPOS, FALSE, SendMessageW(slider, TBM_GETPOS, 0, 0));
    }
}

void SettingsPage::channelTargeted(const PageContext& context) {
    // Only per-channel settings change with the target. Their sliders are reloaded from the
    // setting, and their switches are repainted so that on() is read again.
    for (const SliderRow& row : sliders_)
        if (row.parameter.perChannel) showSlider(context, row.id);
    for (const SwitchRow& row : switches_)
        if (row.perChannel) redrawControl(context, row.id);
}

// After a preset, only the per-channel sliders and switches are reloaded, the same as when another
// channel is targeted.
void SettingsPage::presetApplied(const PageContext& context) { channelTargeted(context); }

void SettingsPage::showSlider(const PageContext& context, int id) const {
    const SliderRow* row = sliderRow(id);
    if (!row) return;
    const int value = row->parameter.value();
    // TRUE redraws the slider at once. The label comes from the same value, so the two agree.
    SendMessageW(context.control(id), TBM_SETPOS, TRUE, value);
    SetWindowTextW(context.control(row->valueId), row->parameter.label(value).c_str());
}

const SwitchRow* SettingsPage::switchRow(int id) const {
    for (const SwitchRow& row : switches_)
        if (row.id == id) return &row;
    return nullptr;
}

const SliderRow* SettingsPage::sliderRow(int id) const {
    for (const SliderRow& row : sliders_)
        if (row.id == id) return &row;
    return nullptr;
}

// Captions and value labels are drawn the same way as status text.
bool SettingsPage::isValueLabelOrCaption(int id) const {
    for (const SliderRow& row : sliders_)
        if (row.captionId == id || row.valueId == id) return true;
    return false;
}

void SettingsPage::createSlider(const PageContext& context, const SliderRow& row) const {
    // The caption, value label and trackbar share the row's page and advanced-only flag, so they
    // show and hide together.
    const PageSet pages = onPages({row.page});
    const ControlRow caption{row.captionId, L"STATIC",        row.caption,  kStatic, row.captionX,
                             row.captionY,  row.captionWidth, kLabelHeight, pages};
    const ControlRow value{row.valueId, L"STATIC",      L"",          kStatic, row.valueX,
                           row.valueY,  row.valueWidth, kLabelHeight, pages};
    const ControlRow slider{row.id, TRACKBAR_CLASSW, row.title, kSlider, row.x, row.y, row.width, row.height, pages};
    for (ControlRow part : {caption, value, slider}) {
        part.advancedOnly = row.advancedOnly;
        UiControl::create(part, kDesignWidth, kDesignHeight, context.window, context.instance);
    }
    HWND created = context.control(row.id);
    // MAKELPARAM keeps 16 bits of each bound, the minimum in the low word and the maximum in the
    // high word.
    SendMessageW(created, TBM_SETRANGE, TRUE, MAKELPARAM(row.parameter.range.minimum, row.parameter.range.maximum));
    // A page step, from clicking beside the thumb or from Page Up and Page Down, moves the slider
    // 4 positions.
    SendMessageW(created, TBM_SETPAGESIZE, 0, 4);
    // Last, the position and label are loaded from the setting's current value, after the range is
    // set so that the value is not clamped to the default range.
    showSlider(context, row.id);
}
