/*
 * Builds settings pages 1, 2, 3 and 5 from three constant tables and keeps their controls in step
 * with the parameters behind them. buildSettingsPage makes a page's sliders (a caption, a value
 * label and a trackbar each), then its table controls. On pages 1, 3 and 5 it also registers a
 * listener that posts a message from another thread, so each status line is set on the window's
 * thread. Later slider moves, commands and owner-draw requests are matched by control id against
 * the tables. Per-channel rows read and write outputChannel(-1), so a new target or preset
 * re-shows only those rows.
 */
#include "SettingsPages.h"

#include <commctrl.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "../common/Log.h"
#include "../devices/OutputChannel.h"
#include "../native/NativePipeStatus.h"
#include "../settings/ChannelParameters.h"
#include "../settings/KnucklesFixParameters.h"
#include "../settings/Preset.h"
#include "../settings/SettingValues.h"
#include "../steamvr/DriverStatusWatcher.h"
#include "../steamvr/SteamVRInterface.h"
#include "../ui/Palette.h"
#include "../ui/UiControl.h"
#include "Demos.h"
#include "Pictures.h"
#include "ReportCommand.h"
#include "WindowState.h"

namespace {

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_OWNERDRAW;
// Trackbars are horizontal and carry no tick marks; unlike the other two styles, they are not
// owner-drawn.
constexpr DWORD kSlider = WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_NOTICKS;

// Every caption and value label that createSlider makes gets this height; a slider row has no
// field for it.
constexpr int kLabelHeight = 20;
// The switch table, the control table and the drawing code share this id; the icon id below names
// a child window of that switch.
constexpr int kBackwardCompatibilitySwitch = 101;
constexpr int kBackwardCompatibilityIcon = 187;

// The value label's text for a slider's value, in the slider's unit.
std::wstring decimalLabel(int value) {
    // Sixteen characters hold any int in decimal, at most 11 with the sign, plus the terminator.
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", value);
    return text;
}
// The slider stores thousandths, so 250 is formatted as 0.25.
std::wstring thousandthsLabel(int value) {
    return FormatSettingValue(static_cast<float>(value) / 1000.0f);
}
// The slider stores tenths, so 35 is formatted as 3.5.
std::wstring tenthsLabel(int value) {
    return FormatSettingValue(static_cast<float>(value) / 10.0f);
}

// What a slider stands for: a parameter of the targeted channel (the
// parameter table's row) or a global one, read and set in the slider's own
// unit, and the slider's range.
struct SliderParameter {
    // Reads the parameter's current value, converted into the slider's unit.
    int (*value)();
    // Takes a trackbar position that is already within range and stores it in the parameter's own
    // unit.
    void (*apply)(int position);
    // Formats a slider-unit value for the value label.
    std::wstring (*label)(int value);
    // Sent to the trackbar as its range when the slider is created.
    ControlRange range;
    // Marks the rows that showChannelSettings re-shows when the target or preset changes.
    bool perChannel = false;
};

// The channelParameter lookup is a constant expression, so each field gets its own accessor with
// no search at run time.
template <int32_t PresetChannelRecord::*field>
int targetedChannelValue() {
    constexpr const ChannelParameter& parameter = channelParameter(field);
    return parameter.get(outputChannel(-1));
}

template <int32_t PresetChannelRecord::*field>
void setTargetedChannelValue(int position) {
    // The position is passed through unchanged: per-channel sliders use the parameter's own
    // integer unit.
    constexpr const ChannelParameter& parameter = channelParameter(field);
    parameter.set(outputChannel(-1), position);
}

template <int32_t PresetChannelRecord::*field>
constexpr SliderParameter channelSlider() {
    // Per-channel values are plain integers, so the label shows the raw number.
    return {targetedChannelValue<field>, setTargetedChannelValue<field>, decimalLabel, channelParameter(field).range,
            true};
}

// The demonstration's and the knuckles fix's sliders: global parameters.
constexpr SliderParameter kShotFrequency{
    [] { return static_cast<int>(demoParameters().shotFrequency.load()); },
    [](int position) { demoParameters().shotFrequency = static_cast<float>(position); },
    decimalLabel,
    {1, 40}};
// The parameter holds seconds as a float and the slider holds milliseconds. Adding 0.5 rounds to
// the nearest one: 0.0996 s gives 99.6 + 0.5 = 100.1, so position 100, labelled 0.1.
constexpr SliderParameter kRumbleDuration{
    [] { return static_cast<int>(demoParameters().rumbleDuration.load() * 1000.0f + 0.5f); },
    [](int position) { demoParameters().rumbleDuration = static_cast<float>(position) / 1000.0f; },
    thousandthsLabel,
    {0, 1000}};
// Float parameters are truncated toward zero when read, so a stored 49.9 shows as 49.
constexpr SliderParameter kDemoKickPower{
    [] { return static_cast<int>(demoParameters().kickPower.load()); },
    [](int position) { demoParameters().kickPower = static_cast<float>(position); },
    decimalLabel,
    {0, 100}};
constexpr SliderParameter kDemoRumblePower{
    [] { return static_cast<int>(demoParameters().rumblePower.load()); },
    [](int position) { demoParameters().rumblePower = static_cast<float>(position); },
    decimalLabel,
    {0, 100}};
// The slider works in tenths of G. Position 35 stores 35 × kAcceleroRawPerTenthG raw units and is
// labelled 3.5; reading back goes through acceleroSliderPosition.
constexpr SliderParameter kAcceleroMax{
    [] { return acceleroSliderPosition(knucklesFixParameters().acceleroMaxRaw()); },
    [](int position) {
        knucklesFixParameters().setAcceleroMaxRaw(static_cast<float>(position) * kAcceleroRawPerTenthG);
    },
    tenthsLabel, control_range::kAcceleroTenthsG};
// The stored value is already an integer in the slider's unit, so no conversion is needed either
// way.
constexpr SliderParameter kFreezeDuration{[] { return static_cast<int>(knucklesFixParameters().freezeDuration()); },
                                          [](int position) { knucklesFixParameters().setFreezeDuration(position); },
                                          decimalLabel, control_range::kFreezeDuration};

using R = PresetChannelRecord;

// The trackbar's id; it is also the key for sliderRow, showSlider and onSliderMoved.
struct SliderRow {
    int id;
    const wchar_t* title;
    // The caption and value label are separate static controls; isValueLabelOrCaption has them
    // drawn as grey status text.
    int captionId;
    const wchar_t* caption;
    int captionX, captionY, captionWidth;
    int valueId;
    int valueX, valueY, valueWidth;
    int x, y, width, height;
    // A single page number; createSlider turns it into a one-page set for all three windows.
    int page;
    // Copied onto the caption, the value label and the trackbar alike.
    bool advancedOnly;
    SliderParameter parameter;
};

// Every lookup returns the first row whose id matches, so slider, caption and value ids must not
// repeat across the tables. Rows are created in table order within each page.
constexpr SliderRow kSliders[] = {
    {114, L"Percussion threshold", 146, L"Kick threshold (%)", 480, 275, 210, 147, 690, 275, 25, 480, 295, 235, 20, 1,
     false, channelSlider<&R::kickThreshold>()},
    {115, L"Big vibration threshold", 148, L"Big rumble threshold (%)", 480, 205, 210, 149, 690, 205, 25, 480, 225, 235,
     20, 1, false, channelSlider<&R::bigRumbleThreshold>()},
    {1244, L"Small vibration threshold", 1737, L"Rumble threshold (%)", 480, 135, 210, 1738, 690, 135, 25, 480, 155,
     235, 20, 1, false, channelSlider<&R::rumbleThreshold>()},
    {116, L"Percussion power", 150, L"Kick power (%)", 110, 275, 210, 151, 320, 275, 25, 110, 295, 235, 20, 1, false,
     channelSlider<&R::kickPower>()},
    {117, L"Minimum vibration duration (ms)", 152, L"Minimum rumble duration (ms)", 850, 205, 210, 153, 1060, 205, 25,
     850, 225, 235, 20, 1, true, channelSlider<&R::minRumbleDuration>()},
    {124, L"Minimum delay between shots (ms)", 168, L"Delay between shots (ms)", 850, 275, 210, 169, 1060, 275, 25, 850,
     295, 235, 20, 1, true, channelSlider<&R::minShotDelay>()},
    {118, L"Autoshots frequency", 154, L"Autoshots frequency (Hz)", 760, 475, 210, 155, 970, 475, 25, 760, 495, 235, 20,
     2, true, kShotFrequency},
    {119, L"Rumble duration", 156, L"Rumble duration (s)", 760, 375, 185, 157, 945, 375, 50, 760, 395, 235, 20, 2, true,
     kRumbleDuration},
    {120, L"Kick power", 158, L"Kick power (%)", 185, 475, 185, 159, 370, 475, 50, 185, 495, 235, 20, 2, true,
     kDemoKickPower},
    {121, L"Rumble power", 160, L"Rumble power (%)", 185, 375, 185, 161, 370, 375, 50, 185, 395, 235, 20, 2, true,
     kDemoRumblePower},
    {122, L"Native kick power coef", 166, L"Native kick power multiplier (%)", 50, 325, 235, 164, 285, 325, 50, 50, 345,
     285, 20, 3, false, channelSlider<&R::nativeKickPowerCoef>()},
    {123, L"Native rumble power coef", 167, L"Native rumble power multiplier (%)", 425, 325, 235, 165, 660, 325, 50,
     425, 345, 285, 20, 3, false, channelSlider<&R::nativeRumblePowerCoef>()},
    {1241, L"Native duration coef", 1731, L"Native rumble duration multiplier (%)", 800, 325, 245, 1732, 1045, 325, 40,
     800, 345, 285, 20, 3, false, channelSlider<&R::nativeDurationCoef>()},
    {1242, L"Accelero max value (G)", 1733, L"Accelero max value (G)", 425, 425, 205, 1734, 630, 425, 80, 425, 445, 285,
     20, 5, false, kAcceleroMax},
    {1243, L"Freeze duration after kick (ms)", 1735, L"Freeze duration after kick (ms)", 800, 425, 245, 1736, 1045, 425,
     40, 800, 445, 285, 20, 5, false, kFreezeDuration},
};

// An on/off switch: a flag of the targeted channel (the parameter table's
// row) or a global one.
struct SwitchRow {
    // Shared with a row of kPageControls, which creates the button; this row only supplies its
    // state and its click action.
    int id;
    // Read on every repaint to choose the toggle's look.
    bool (*on)();
    void (*toggle)();
    // Per-channel switches are redrawn on a target change; global ones keep their state.
    bool perChannel = false;
};

template <bool PresetChannelRecord::*field>
bool targetedChannelFlag() {
    // The flag is read through the integer accessor, so any non-zero value counts as on.
    constexpr const ChannelParameter& parameter = channelParameter(field);
    return parameter.get(outputChannel(-1)) != 0;
}

template <bool PresetChannelRecord::*field>
void toggleTargetedChannelFlag() {
    constexpr const ChannelParameter& parameter = channelParameter(field);
    OutputChannel& channel = outputChannel(-1);
    // Writes 1 when the flag reads 0 and 0 otherwise, which flips it.
    parameter.set(channel, parameter.get(channel) == 0);
}

template <bool PresetChannelRecord::*field>
constexpr SwitchRow channelSwitch(int id) {
    // Per-channel switches use the constructed accessors and set perChannel, so
    // showChannelSettings redraws them.
    return {id, targetedChannelFlag<field>, toggleTargetedChannelFlag<field>, true};
}

// In the order a channel's switches are redrawn when another channel is targeted.
constexpr SwitchRow kSwitches[] = {
    channelSwitch<&R::listenLeft>(102),
    channelSwitch<&R::listenRight>(104),
    channelSwitch<&R::leftAsKick>(105),
    channelSwitch<&R::leftAsRumble>(106),
    channelSwitch<&R::rightAsKick>(107),
    channelSwitch<&R::rightAsRumble>(108),
    channelSwitch<&R::backwardCompatibility>(kBackwardCompatibilitySwitch),
    {109, [] { return demoParameters().kickEnabled.load(); },
     [] { demoParameters().kickEnabled = !demoParameters().kickEnabled; }},
    {110, [] { return demoParameters().rumbleEnabled.load(); },
     [] { demoParameters().rumbleEnabled = !demoParameters().rumbleEnabled; }},
    {1131, [] { return knucklesFixParameters().knucklesFixEnabled(); },
     [] { knucklesFixParameters().setKnucklesFixEnabled(!knucklesFixParameters().knucklesFixEnabled()); }},
};

// Switches, headings and demonstration buttons, in creation order per page.
constexpr ControlRow kPageControls[] = {
    {101, L"BUTTON", L"Enable backward\ncompatibility", kButton, 90, 160, 250, 40, onPages({1}), -9, -12, 259, 57, 70},
    {170, L"STATIC", L"LEFT HAND CONTROLLER", kStatic, 190, 380, 240, 20, onPages({1}), -5, -3, 255, 23, 26},
    {171, L"STATIC", L"RIGHT HAND CONTROLLER", kStatic, 680, 380, 240, 20, onPages({1}), -5, -3, 255, 23, 26},
    {102, L"BUTTON", L"Listen controller events", kButton, 190, 420, 240, 20, onPages({1}), -7, -3, 255, 23, 26},
    {104, L"BUTTON", L"Listen controller events", kButton, 680, 420, 240, 20, onPages({1}), -7, -3, 255, 23, 26},
    {105, L"BUTTON", L"Interpret events as kick", kButton, 190, 460, 240, 20, onPages({1}), -7, -3, 255, 23, 26, true},
    {106, L"BUTTON", L"Interpret events as rumble", kButton, 190, 500, 240, 20, onPages({1}), -7, -3, 255, 23, 26,
     true},
    {107, L"BUTTON", L"Interpret events as kick", kButton, 680, 460, 240, 20, onPages({1}), -7, -3, 255, 23, 26, true},
    {108, L"BUTTON", L"Interpret events as rumble", kButton, 680, 500, 240, 20, onPages({1}), -7, -3, 255, 23, 26,
     true},
    // Under the hand controllers' switches, from the page's left column to its right one.
    {kIdVrRuntimeStatus, L"STATIC", L"", kStatic, 90, 550, 995, 20, onPages({1})},
    // Above the right column's sliders; the caption under it says why it is greyed.
    {kIdStartWithVrRuntimeSwitch, L"BUTTON", L"Start with the VR runtime", kButton, 845, 150, 240, 20, onPages({1}), -7,
     -3, 255, 23, 26},
    {kIdStartWithVrRuntimeCaption, L"STATIC", L"", kStatic, 845, 178, 240, 20, onPages({1})},
    {109, L"BUTTON", L"Enable kick", kButton, 535, 475, 125, 20, onPages({2}), -7, -3, 151, 23, 26, true},
    {110, L"BUTTON", L"Enable rumble", kButton, 535, 375, 125, 20, onPages({2}), -7, -3, 151, 23, 26, true},
    {130, L"BUTTON", L"Custom Single Shot", kButton, 225, 300, 150, 20, onPages({2}), -7, -3, 176, 23, 26, true},
    {131, L"BUTTON", L"Custom AutoShot", kButton, 800, 300, 150, 20, onPages({2}), -7, -3, 176, 23, 26, true},
    {132, L"BUTTON", L"Example Sniper", kButton, 39, 210, 155, 20, onPages({2}), -7, -3, 181, 23, 26},
    {133, L"BUTTON", L"Example P90", kButton, 260, 210, 155, 20, onPages({2}), -7, -3, 181, 23, 26},
    {134, L"BUTTON", L"Example M16", kButton, 480, 210, 155, 20, onPages({2}), -7, -3, 181, 23, 26},
    {135, L"BUTTON", L"Example PKM", kButton, 700, 210, 155, 20, onPages({2}), -7, -3, 181, 23, 26},
    {113, L"BUTTON", L"Example LaserGun", kButton, 920, 210, 155, 20, onPages({2}), -7, -3, 181, 23, 26},
    {1131, L"BUTTON", L"Enable knuckles fix", kButton, 50, 425, 155, 20, onPages({5}), -7, -3, 181, 23, 26},
    // Under the switch and the two sliders; with the report's button beside
    // it, as wide as they reach together, and the report's line under both.
    {kIdDriverStatus, L"STATIC", L"", kStatic, 50, 520, 760, 20, onPages({5})},
    {kIdSaveReport, L"BUTTON", L"Save a diagnostics report", kButton, 835, 520, 250, 20, onPages({5}), -7, -3, 276, 23,
     26},
    {kIdReportStatus, L"STATIC", L"", kStatic, 50, 550, 1035, 20, onPages({5})},
    // Under the three multipliers, as wide as they reach together.
    {kIdNativePipeStatus, L"STATIC", L"", kStatic, 50, 420, 1035, 20, onPages({3})},
};

// Returns the lowest page from 1 to 5 that the row's set holds, or 0 if none. A row listed on
// several pages is built only on the lowest one.
int pageOf(const ControlRow& row) {
    for (int page = 1; page <= 5; ++page)
        if (holdsPage(row.pages, page)) return page;
    return 0;
}

// A linear search over the small table; nullptr means the id is not a slider.
const SliderRow* sliderRow(int id) {
    for (const SliderRow& row : kSliders)
        if (row.id == id) return &row;
    return nullptr;
}

// The watcher's thread tells the window, which shows the state on its own thread.
std::atomic<HWND> driverStatusWindow{nullptr};

// Runs on the watcher's thread and only posts a message. Until page 5 stores its window,
// notifications are dropped.
void postDriverStatus() {
    if (HWND window = driverStatusWindow.load()) PostMessageW(window, kDriverStatusMessage, 0, 0);
}

// The same for the runtime client's poll thread.
std::atomic<HWND> vrRuntimeStatusWindow{nullptr};

// Dropped until page 1 is built and stores its window.
void postVrRuntimeStatus() {
    if (HWND window = vrRuntimeStatusWindow.load()) PostMessageW(window, kVrRuntimeStatusMessage, 0, 0);
}

// A line whose page has not been built yet has no window, and its text is not stored anywhere.
void showStatusText(int id, const std::wstring& text) {
    HWND line = windowControl(id);
    if (!line) return;
    // The current text is read back into a 200-character buffer and compared with the new text.
    wchar_t shown[200] = L"";
    GetWindowTextW(line, shown, 200);
    // Setting the text repaints this one control, and only when it changed.
    if (text != shown) SetWindowTextW(line, text.c_str());
}

// The same for the pipe server's threads.
std::atomic<HWND> nativePipeStatusWindow{nullptr};

// Dropped until page 3 is built and stores its window.
void postNativePipeStatus() {
    if (HWND window = nativePipeStatusWindow.load()) PostMessageW(window, kNativePipeStatusMessage, 0, 0);
}

// Both kinds of label draw as black text on light grey; their ids exist only in the slider table.
bool isValueLabelOrCaption(int id) {
    for (const SliderRow& row : kSliders)
        if (row.captionId == id || row.valueId == id) return true;
    return false;
}

const SwitchRow* switchRow(int id) {
    for (const SwitchRow& row : kSwitches)
        if (row.id == id) return &row;
    return nullptr;
}

// Only the four looping demonstration buttons map to a loop. Buttons 130, 132 and 134 fire once
// and are handled in onSettingsCommand's switch.
bool loopOfButton(int id, DemoLoop& loop) {
    switch (id) {
        case 131: loop = DemoLoop::AutoShot; return true;
        case 133: loop = DemoLoop::P90; return true;
        case 135: loop = DemoLoop::PKM; return true;
        case 113: loop = DemoLoop::LaserGun; return true;
        default: return false;
    }
}

// Sets only the label's text; the trackbar is left as it is.
void showValue(const SliderRow& row, const std::wstring& text) {
    SetWindowTextW(windowControl(row.valueId), text.c_str());
}

// Shows a parameter on its slider (clamped by the slider) and its label
// (the value itself, even outside the slider's range).
void showSlider(int id) {
    // An id that is not in the slider table is ignored.
    const SliderRow* row = sliderRow(id);
    if (!row) return;
    const int value = row->parameter.value();
    // TRUE redraws the thumb. The trackbar clamps to its range while the label shows the unclamped
    // value: 1200 on a 0–1000 slider puts the thumb at 1000 and labels it 1.2.
    SendMessageW(windowControl(id), TBM_SETPOS, TRUE, value);
    showValue(*row, row->parameter.label(value));
}

// Repaints the whole control without erasing its background; owner-drawn controls are painted
// again through drawSettingsControl.
void redrawControl(int id) {
    InvalidateRect(windowControl(id), nullptr, FALSE);
}

// The caption and value label are created before the trackbar, so the row's own id is the last
// window made here.
void createSlider(const SliderRow& row, HWND window, HINSTANCE instance) {
    const PageSet pages = onPages({row.page});
    const ControlRow caption{row.captionId, L"STATIC", row.caption, kStatic, row.captionX, row.captionY,
                             row.captionWidth, kLabelHeight, pages};
    const ControlRow value{row.valueId, L"STATIC", L"", kStatic, row.valueX, row.valueY, row.valueWidth,
                           kLabelHeight, pages};
    const ControlRow slider{row.id, TRACKBAR_CLASSW, row.title, kSlider, row.x, row.y, row.width, row.height, pages};
    // Each part is a copy, so advancedOnly is set on it without touching the constants above.
    for (ControlRow part : {caption, value, slider}) {
        part.advancedOnly = row.advancedOnly;
        UiControl::create(part, kDesignWidth, kDesignHeight, window, instance);
    }
    HWND created = windowControl(row.id);
    // MAKELPARAM puts the minimum in the low 16 bits and the maximum in the high 16 bits, so each
    // bound must fit in 16 bits.
    SendMessageW(created, TBM_SETRANGE, TRUE, MAKELPARAM(row.parameter.range.minimum, row.parameter.range.maximum));
    // A page-up or page-down step, or a click beside the thumb, moves four positions.
    SendMessageW(created, TBM_SETPAGESIZE, 0, 4);
    // Called after the range is set, so the first position is clamped to the row's range and not
    // to the trackbar's default range.
    showSlider(row.id);
}

// Draws the toggle look (the first true), with on choosing the on state.
void drawToggle(const DRAWITEMSTRUCT& item, bool on) {
    const WindowState& state = windowState();
    drawButton(state.width, state.height, item.hwndItem, item.itemAction, item.itemState, true, on, false, false);
}

// The icon is a child of the switch window and is found through GetDlgItem by its id. It is
// painted in black after the switch itself.
void drawBackwardCompatibilityIcon() {
    const WindowState& state = windowState();
    drawPicture(state.width, state.height, GetDlgItem(windowControl(kBackwardCompatibilitySwitch),
                                                      kBackwardCompatibilityIcon),
                picture(146), true, RGB(0, 0, 0));
}

// Global rows for the demonstration and page 5 are left alone because they do not depend on the
// targeted channel.
void showChannelSettings() {
    for (const SliderRow& row : kSliders)
        if (row.parameter.perChannel) showSlider(row.id);
    for (const SwitchRow& row : kSwitches)
        if (row.perChannel) redrawControl(row.id);
}

}  // namespace

// Sliders come first, then the table controls in table order, then the page's status hookup.
void buildSettingsPage(int page, HWND window, HINSTANCE instance) {
    for (const SliderRow& row : kSliders)
        if (row.page == page) createSlider(row, window, instance);
    for (const ControlRow& row : kPageControls) {
        // Rows whose lowest page is a different one are skipped.
        if (pageOf(row) != page) continue;
        HWND created = nullptr;
        UiControl::create(row, kDesignWidth, kDesignHeight, window, instance, nullptr, &created);
        // The icon sits at the switch's left edge, 40 by 40 design units, as a child window of the
        // switch.
        if (row.id == kBackwardCompatibilitySwitch) {
            const ControlRow icon{kBackwardCompatibilityIcon, L"STATIC", L"", kStatic, 10, 0, 40, 40, row.pages};
            UiControl::create(icon, kDesignWidth, kDesignHeight, created, instance);
        }
    }
    // The window is stored before the listener is set, so a change reported right after
    // registration already has a window to post to. Only then is the status shown.
    if (page == 1) {
        vrRuntimeStatusWindow = window;
        steamVRInterface().setStatusListener(postVrRuntimeStatus);
        showVrRuntimeStatus();
    }
    if (page == 5) {
        // The VR driver starts from what the page shows.
        KnucklesFixParameters& fix = knucklesFixParameters();
        // Each setter receives the value it already holds, so whatever the setters do on a write
        // happens once when the page is built.
        fix.setAcceleroMaxRaw(fix.acceleroMaxRaw());
        fix.setFreezeDuration(fix.freezeDuration());
        // Listening first, then showing: a change in between arrives as a message.
        driverStatusWindow = window;
        driverStatusWatcher().setListener(postDriverStatus);
        showDriverStatus();
        showReportStatus();
    }
    if (page == 3) {
        // Listening first, then showing, as for the driver's line.
        nativePipeStatusWindow = window;
        nativePipeStatus().setListener(postNativePipeStatus);
        showNativePipeStatus();
    }
}

// Called with the trackbar's window; its control id selects the row.
void onSliderMoved(HWND slider) {
    const SliderRow* row = sliderRow(GetDlgCtrlID(slider));
    if (!row) return;
    // The trackbar has already clamped the position to its range.
    const int position = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
    row->parameter.apply(position);
    // The label comes from the position, not from value(). Rumble duration at position 250 stores
    // 0.25 s and shows thousandthsLabel(250).
    showValue(*row, row->parameter.label(position));
}

// Checked in order: looping buttons, then switch rows, then the remaining fixed ids. false tells
// the caller the id is not a settings command.
bool onSettingsCommand(int id) {
    DemoLoop loop;
    if (loopOfButton(id, loop)) {
        toggleDemoLoop(loop);
        // All four loop buttons are redrawn, so each shows demoLoopRunning again whatever
        // toggleDemoLoop did to the others.
        for (int button : {131, 133, 135, 113}) redrawControl(button);
        return true;
    }
    // Covers global and per-channel switches alike; per-channel ones flip the targeted channel's
    // flag.
    if (const SwitchRow* row = switchRow(id)) {
        row->toggle();
        redrawControl(id);
        return true;
    }
    switch (id) {
        // This changes nothing on screen here; the switch shows what
        // steamVRInterface().autoLaunch() reports the next time it is drawn.
        case kIdStartWithVrRuntimeSwitch:
            toggleStartWithVrRuntime();
            return true;
        case 130:
            fireSingleShot();
            return true;
        case 132:
            fireSniper();
            return true;
        case 134:
            fireBurst();
            return true;
        default:
            return false;
    }
}

// Returns false for any id it does not own, which leaves that item to the caller. The branch order
// matters because the fixed ids are tested before the table lookups.
bool drawSettingsControl(const DRAWITEMSTRUCT& item) {
    const WindowState& state = windowState();
    const int id = static_cast<int>(item.CtlID);
    DemoLoop loop;
    if (id == kIdStartWithVrRuntimeSwitch) {
        const SteamVRInterface::AutoLaunch flag = steamVRInterface().autoLaunch();
        // The first flag chooses the toggle look, the second the on state, and the third marks the
        // flag as unknown.
        drawButton(state.width, state.height, item.hwndItem, item.itemAction, item.itemState, true,
                   flag == SteamVRInterface::AutoLaunch::On, flag == SteamVRInterface::AutoLaunch::Unknown, false);
    } else if (id == kIdStartWithVrRuntimeCaption) {
        // No background brush and light grey text, for the caption under the start switch.
        drawText(state.width, state.height, item.hwndItem, nullptr, false, false,
                 paletteColour(PaletteColour::LightGrey));
    } else if (isValueLabelOrCaption(id) || id == kIdDriverStatus || id == kIdVrRuntimeStatus ||
               id == kIdNativePipeStatus || id == kIdReportStatus) {
        drawText(state.width, state.height, item.hwndItem, paletteBrush(PaletteColour::LightGrey), false, false,
                 paletteColour(PaletteColour::Black));
    } else if (id == 170 || id == 171) {
        // Headings 170 and 171: the true passed here makes the text bold.
        drawText(state.width, state.height, item.hwndItem, nullptr, true, false,
                 paletteColour(PaletteColour::LightGrey));
    } else if (loopOfButton(id, loop)) {
        drawToggle(item, demoLoopRunning(loop));
    } else if (id == 130 || id == 132 || id == 134 || id == kIdSaveReport) {
        drawButton(state.width, state.height, item.hwndItem, item.itemAction, item.itemState, false, false, false,
                   false);
    } else if (const SwitchRow* row = switchRow(id)) {
        drawToggle(item, row->on());
        // The icon is drawn after the switch so the switch's paint does not cover it.
        if (id == kBackwardCompatibilitySwitch) drawBackwardCompatibilityIcon();
    } else {
        return false;
    }
    return true;
}

// The target must change first, because showChannelSettings reads outputChannel(-1).
void refreshFromTargetedChannel(int channelCode) {
    selectTargetedChannel(channelCode);
    showChannelSettings();
}

// Besides the per-channel rows, this re-shows page 5's switch and its two sliders (1242 and 1243);
// the demonstration rows are not re-shown.
void refreshAfterPreset() {
    showChannelSettings();
    redrawControl(1131);
    showSlider(1242);
    showSlider(1243);
}

// Sets each slider on the page to the position it already has, with no redraw, and reads no
// parameter.
void refreshPageSliders(int page) {
    for (const SliderRow& row : kSliders) {
        if (row.page != page) continue;
        HWND slider = windowControl(row.id);
        SendMessageW(slider, TBM_SETPOS, FALSE, SendMessageW(slider, TBM_GETPOS, 0, 0));
    }
}

// Called once when page 5 is built, after the listener is set.
void showDriverStatus() {
    showStatusText(kIdDriverStatus, driver_status::statusText(driverStatusWatcher().state()));
}

// Sets the status line from the runtime client's current state.
void showVrRuntimeStatus() {
    showStatusText(kIdVrRuntimeStatus, vr_runtime::statusText(steamVRInterface().state()));
    // Greyed while the runtime's flag is not known: a click would change nothing the user can see.
    const bool known = steamVRInterface().autoLaunch() != SteamVRInterface::AutoLaunch::Unknown;
    // The caption first: an enabled switch always stands beside its true caption.
    showStatusText(kIdStartWithVrRuntimeCaption, known ? L"" : L"(the VR runtime is not running)");
    // A disabled switch ignores clicks; toggleStartWithVrRuntime also checks for Unknown on its
    // own.
    EnableWindow(windowControl(kIdStartWithVrRuntimeSwitch), known);
    // Redrawn so its look follows the flag and the enabled state just set.
    redrawControl(kIdStartWithVrRuntimeSwitch);
}

// When the flag is known, it asks for the opposite: On requests false, Off requests true.
void toggleStartWithVrRuntime() {
    const SteamVRInterface::AutoLaunch flag = steamVRInterface().autoLaunch();
    if (flag == SteamVRInterface::AutoLaunch::Unknown) {
        logLine("VR runtime : start with the runtime not changed: the runtime is not running\n");
        return;
    }
    steamVRInterface().requestAutoLaunch(flag != SteamVRInterface::AutoLaunch::On);
}

// Called once when page 3 is built, after the listener is set.
void showNativePipeStatus() {
    showStatusText(kIdNativePipeStatus, nativePipeStatus().text());
}
