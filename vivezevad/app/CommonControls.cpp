/*
 * Builds, draws and toggles the controls shared by all five pages of the main window.
 * buildCommonControls creates one control per row of kCommonControls, in table order, and fills
 * the two combo boxes. Every WM_DRAWITEM for these owner-drawn controls then goes through
 * drawCommonControl, which reads the state it shows (window flags, program settings, the Run
 * entry) at each draw rather than keeping a copy. The two toggle functions change a setting and
 * then invalidate their switch, so the next draw shows the new state. drawComboItem paints the
 * list items of the owner-drawn combo boxes.
 */
#include "CommonControls.h"

#include "../common/Log.h"
#include "../common/StartWithWindows.h"
#include "../common/SystemText.h"
#include "../settings/ProgramSettingsFile.h"
#include "../ui/Palette.h"
#include "../ui/UiControl.h"
#include "MainWindow.h"
#include "Pages.h"
#include "Pictures.h"
#include "PresetBar.h"

namespace {

// Every row in this file uses it, so each common control stays on whichever of pages 1 to 5 is
// showing.
constexpr PageSet kAllPages = onPages({1, 2, 3, 4, 5});
// Owner-drawn styles: none of these controls paints itself, so each one needs a case in
// drawCommonControl, or it stays blank.
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_OWNERDRAW;
// CBS_HASSTRINGS keeps the item texts inside the combo box, which lets drawComboItem read them
// back with CB_GETLBTEXT. With CBS_DROPDOWN, the height given at creation (1000 in the rows below)
// sizes the dropped-down list, not the closed box.
constexpr DWORD kCombo = WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL;

// In creation order: later controls lie above earlier ones. The tabs of
// advanced-only pages are advanced-only as the tab table says.
constexpr ControlRow kCommonControls[] = {
    {kIdAdvancedSwitch, L"BUTTON", L"Show advanced settings", kButton, 53, 10, 170, 20, kAllPages, -17, -3, 186, 23,
     26},
    {kIdStartWithWindowsSwitch, L"BUTTON", L"Start with Windows", kButton, 243, 10, 170, 20, kAllPages, -17, -3, 186,
     23, 26},
    {kIdMinimiseToTraySwitch, L"BUTTON", L"Minimise to the tray", kButton, 433, 10, 170, 20, kAllPages, -17, -3, 186,
     23, 26},
    {kIdTabSteamVR, L"BUTTON", L"STEAMVR\nCOMPATIBILITY", kButton, 305, 50, 130, 35, kAllPages, -70, -10, 150, 44, 54},
    {kIdTabDemo, L"BUTTON", L"DEMO", kButton, 759, 57, 130, 25, kAllPages, -70, -17, 150, 37, 54},
    {kIdTabNative, L"BUTTON", L"NATIVE GAME\nCUSTOMIZATION", kButton, 532, 50, 130, 35, kAllPages, -70, -10, 150, 44,
     54},
    {kIdTabChannels, L"BUTTON", L"CHANNELS\nBINDING", kButton, 78, 50, 130, 35, kAllPages, -70, -10, 150, 44, 54},
    {kIdTabKnucklesFix, L"BUTTON", L"KNUCKLES\nFIX", kButton, 986, 50, 130, 35, kAllPages, -70, -10, 150, 44, 54},
    {kIdTabIconSteamVR, L"STATIC", L"", kStatic, 245, 35, 60, 60, kAllPages},
    {kIdTabIconDemo, L"STATIC", L"", kStatic, 699, 35, 60, 60, kAllPages},
    {kIdTabIconNative, L"STATIC", L"", kStatic, 472, 35, 60, 60, kAllPages},
    {kIdTabIconChannels, L"STATIC", L"", kStatic, 18, 35, 60, 60, kAllPages},
    {kIdTabIconKnucklesFix, L"STATIC", L"", kStatic, 926, 35, 60, 60, kAllPages},
    {kIdBanner, L"STATIC", L"", kStatic, 0, 0, 1160, 120, kAllPages, 0, 0, 1160, 85, 0},
    {kIdAutoResearchSwitch, L"BUTTON", L"Talonix\nAuto Research", kButton, 74, 600, 210, 40, kAllPages, -39, -15, 239,
     55, 70},
    {kIdAutoResearchIcon, L"STATIC", L"", kStatic, 55, 595, 50, 50, kAllPages},
    {kIdRendererSwitch, L"BUTTON", L"Display Talonix\nrenderer", kButton, 460, 600, 210, 40, kAllPages, -39, -15, 239,
     55, 70},
    {kIdRendererIcon, L"STATIC", L"", kStatic, 441, 595, 50, 50, kAllPages},
    {kIdTargetChannelHeading, L"STATIC", L"TARGETED CHANNEL :", kStatic, 158, 683, 200, 20, kAllPages, -5, -3, 205, 23,
     26, true},
    {kIdTargetChannelSelector, L"ComboBox", L"Channels", kCombo, 365, 680, 140, 1000, kAllPages, 0, 0, 0, 0, 0, true},
    {kIdPresetHeading, L"STATIC", L"PRESETS", kStatic, 920, 590, 100, 20, kAllPages, -5, -3, 255, 23, 26},
    {kIdPresetSelector, L"ComboBox", L"Profiles", kCombo, 900, 620, 140, 1000, kAllPages},
    {kIdPresetIcon, L"STATIC", L"", kStatic, 800, 580, 75, 75, kAllPages},
    {kIdSavePreset, L"BUTTON", L"Save preset", kButton, 790, 670, 125, 20, kAllPages, -7, -3, 135, 23, 26},
    {kIdDeletePreset, L"BUTTON", L"Delete preset", kButton, 940, 670, 125, 20, kAllPages, -7, -3, 135, 23, 26},
    {kIdPresetPanel, L"STATIC", L"", kStatic, 790, 590, 250, 400, kAllPages, -20, -20, 300, 113, 40},
    // Under the preset bar, only while a game renders the VR scene.
    {kIdUseForGame, L"BUTTON", L"Use this preset for", kButton, 790, 710, 275, 20, kAllPages, -7, -3, 285, 23, 26,
     false, true},
};

// Added in this order, so "All" is item 0 of the targeted-channel selector.
constexpr const wchar_t* kChannelNames[] = {L"All",      L"Rifle Butt", L"Rifle Bolt", L"Pistol 1",
                                            L"Pistol 2", L"Other",      L"Vest"};

// Draws a switch face in its on or off state, scaled to the window's current client size.
void drawToggle(const DRAWITEMSTRUCT& item, bool on) {
    const SIZE size = windowSize();
    drawButton(size.cx, size.cy, item.hwndItem, item.itemAction, item.itemState, true, on, false, false);
}

// Paints picture `pictureId` into the static control `iconId`, passing `transparent` as its
// transparent colour.
void blitIcon(HWND window, int iconId, int pictureId, COLORREF transparent) {
    const SIZE size = windowSize();
    drawPicture(size.cx, size.cy, GetDlgItem(window, iconId), picture(pictureId), true, transparent);
}

}  // namespace

// Each row is copied out of the constexpr table so that its advancedOnly flag can be widened
// locally. Creating the controls in table order is what sets their stacking.
void buildCommonControls(HWND window, HINSTANCE instance) {
    for (ControlRow row : kCommonControls) {
        // A row is advanced-only if it says so itself or if it is a tab that the tab table marks
        // advanced-only.
        row.advancedOnly = row.advancedOnly || isAdvancedOnlyTab(row.id);
        HWND created = nullptr;
        UiControl& control = UiControl::create(row, kDesignWidth, kDesignHeight, window, instance, nullptr, &created);
        if (row.suppressed) control.setSuppressed(true);  // until something shows it
        if (row.id == kIdTargetChannelSelector)
            for (const wchar_t* name : kChannelNames)
                SendMessageW(created, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // Only the two selectors get items here. All other controls take their state at draw time.
        if (row.id == kIdPresetSelector) fillPresetSelector(created);
    }
}

// Tabs and tab icons are checked before the switch, because their ids are handled by the tab
// table's helpers. Returns false for ids that are not common controls.
bool drawCommonControl(const MainWindow& window, const DRAWITEMSTRUCT& item) {
    const SIZE size = windowSize();
    const HWND main = window.handle();
    const int id = static_cast<int>(item.CtlID);
    // A nonzero page means `id` is a tab. Drawing any one tab repaints the whole bar from the
    // current page and advanced flag, so every tab shows the same selection.
    if (pageOfTab(id)) {
        repaintTabBar(main, window.page(), window.showsAdvanced());
        return true;
    }
    if (isTabIcon(id)) {
        drawTabIcon(main, id);
        return true;
    }
    switch (id) {
        case kIdAdvancedSwitch:
            drawToggle(item, window.showsAdvanced());
            return true;
        case kIdStartWithWindowsSwitch:
            // What Windows will do, read back: Task Manager may have turned it off.
            drawToggle(item, start_with_windows::state(programPath()) == start_with_windows::State::On);
            return true;
        case kIdMinimiseToTraySwitch:
            drawToggle(item, programSettings().settings().minimiseToTray);
            return true;
        case kIdAutoResearchSwitch:
            drawToggle(item, window.autoResearch());
            // The icon overlaps the switch. Its 50-pixel box starts at x 55 and the switch starts
            // at x 74, so they share x 74 to 105. The icon was created later and lies on top, so
            // it is painted again after the switch face.
            blitIcon(main, kIdAutoResearchIcon, 150, RGB(255, 255, 255));
            return true;
        case kIdRendererSwitch:
            drawToggle(item, window.rendererShown());
            blitIcon(main, kIdRendererIcon, 148, RGB(255, 255, 255));
            return true;
        case kIdAutoResearchIcon:
            blitIcon(main, kIdAutoResearchIcon, 150, RGB(255, 255, 255));
            return true;
        case kIdRendererIcon:
            blitIcon(main, kIdRendererIcon, 148, RGB(255, 255, 255));
            return true;
        case kIdTargetChannelHeading:
        case kIdPresetHeading:
            // The two headings are drawn as plain text in light grey.
            drawText(size.cx, size.cy, item.hwndItem, nullptr, true, false, paletteColour(PaletteColour::LightGrey));
            return true;
        case kIdSavePreset:
        case kIdDeletePreset:
        case kIdUseForGame:
            // Plain push buttons with no on or off state.
            drawButton(size.cx, size.cy, item.hwndItem, item.itemAction, item.itemState, false, false, false, false);
            return true;
        case kIdPresetIcon:
            blitIcon(main, kIdPresetIcon, 145, RGB(255, 255, 255));
            return true;
        // Filled by the window's own paint, before the controls drawn over
        // them: filling them here would cover the tabs and the preset bar.
        case kIdPresetPanel:
        case kIdBanner:
            return true;
        default:
            return false;
    }
}

// An itemID of -1 means there is no item to paint, for example when the list is empty. Then only
// the closed face is redrawn.
void drawComboItem(const DRAWITEMSTRUCT& item) {
    if (item.itemID != static_cast<UINT>(-1)) {
        wchar_t text[257] = L"";
        LRESULT length = SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
        // Texts longer than 256 characters, and CB_ERR (-1), leave the buffer empty, so nothing
        // can overrun its 257 slots.
        if (length >= 0 && length <= 256)
            SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text));
        const bool selected = item.itemState == ODS_SELECTED;
        SetTextColor(item.hDC, paletteColour(PaletteColour::LightGrey));
        SetBkColor(item.hDC, paletteColour(selected ? PaletteColour::Green : PaletteColour::DarkGreen));
        TEXTMETRICW metrics{};
        GetTextMetricsW(item.hDC, &metrics);
        // A quarter of the horizontal base unit is one dialog unit in pixels. For a base of 8 this
        // gives 2 × 2 + 24 = 28 pixels from the left.
        const int x = 2 * (LOWORD(GetDialogBaseUnits()) / 4) + 24;
        // Centres the text vertically: top 0, bottom 20 and a text height of 16 give y = 2.
        const int y = (item.rcItem.top + item.rcItem.bottom - metrics.tmHeight) / 2;
        // ETO_OPAQUE fills the whole item rectangle with the background colour, which erases the
        // previous highlight; ETO_CLIPPED keeps the text inside it.
        ExtTextOutW(item.hDC, x, y, ETO_CLIPPED | ETO_OPAQUE, &item.rcItem, text, static_cast<UINT>(wcslen(text)),
                    nullptr);
    }
    drawComboFace(item.hwndItem);
}

// The state is read back from the system rather than remembered, so a change made outside the
// program is respected. After the attempt, the switch is invalidated, and its next draw reads the
// state again.
void toggleStartWithWindows(HWND window) {
    using start_with_windows::State;
    const std::wstring path = programPath();
    const State before = start_with_windows::state(path);
    // Any state other than On counts as off, including an entry that Task Manager disabled, so a
    // click always turns it on then.
    const bool on = before != State::On;
    if (!start_with_windows::set(on, path)) {
        logLine("Start with Windows : the Run entry could not be %s (error %lu)\n", on ? "written" : "removed",
                GetLastError());
    } else if (on) {
        logLine(before == State::DisabledInTaskManager
                    ? "Start with Windows : on (the entry Task Manager had turned off is on again)\n"
                    : "Start with Windows : on\n");
    } else {
        logLine("Start with Windows : off\n");
    }
    InvalidateRect(GetDlgItem(window, kIdStartWithWindowsSwitch), nullptr, TRUE);
}

// Works on a copy: the flipped value reaches the program settings only through change(), and the
// invalidated switch then reads it back when it is drawn.
void toggleMinimiseToTray(HWND window) {
    ProgramSettings settings = programSettings().settings();
    settings.minimiseToTray = !settings.minimiseToTray;
    programSettings().change(settings);
    logLine("Settings : minimise to the tray %s\n", settings.minimiseToTray ? "on" : "off");
    InvalidateRect(GetDlgItem(window, kIdMinimiseToTraySwitch), nullptr, TRUE);
}
