#include "MainWindow.h"

#include <commctrl.h>

#include "../animation/Animator.h"
#include "../common/Log.h"
#include "../devices/DeviceLibrary.h"
#include "../settings/Presets.h"
#include "../ui/Palette.h"
#include "../ui/UiControl.h"
#include "ChannelManager.h"
#include "CommonControls.h"
#include "CrashNotice.h"
#include "Pages.h"
#include "Pictures.h"
#include "PresetBar.h"
#include "ReportCommand.h"
#include "SettingsPages.h"
#include "TrayIcon.h"
#include "../settings/ProgramSettingsFile.h"
#include "Vivezevad.h"
#include "WindowState.h"
#include "resource.h"

wchar_t titleText[100];
wchar_t windowClassName[100];
PresetList presets;

WindowState& windowState() {
    static WindowState state;
    return state;
}

namespace {

// Buttons act on a click only (owner-drawn buttons also report double
// clicks, which would fire a demo, a save or a toggle twice); the selectors
// on a selection change only; anything else (menus) on any notification.
bool actsOn(int id, int code, HWND from) {
    if (id == kIdPresetSelector || id == kIdTargetChannelSelector || id == 426) return code == CBN_SELCHANGE;
    wchar_t className[16] = L"";
    if (from && GetClassNameW(from, className, 16) && lstrcmpiW(className, L"Button") == 0) return code == BN_CLICKED;
    return true;
}

void redraw(int id) {
    InvalidateRect(windowControl(id), nullptr, TRUE);
}

// An "Add output" list's selection: that device joins the column's channel,
// and the list shows "Add output" again.
void addSelectedDevice(HWND list) {
    const LRESULT row = SendMessageW(list, CB_GETCURSEL, 0, 0);
    const LRESULT length = row >= 0 ? SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0) : -1;
    if (length > 0 && length <= 256) {
        wchar_t name[257] = L"";
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(name));
        if (row > 0) channelManager().addDevice(list, name);  // row 0 is "Add output" itself
    }
    showAddOutput(list);
}

void onCommand(int id, int code, HWND from) {
    if (!actsOn(id, code, from)) return;
    WindowState& state = windowState();
    switch (id) {
        case kIdTabSteamVR:
            switchPage(kPageSteamVR);
            break;
        case kIdTabDemo:
            switchPage(kPageDemo);
            break;
        case kIdTabNative:
            switchPage(kPageNative);
            break;
        case kIdTabChannels:
            switchPage(kPageChannels);
            break;
        case kIdTabKnucklesFix:
            switchPage(kPageKnucklesFix);
            break;
        case kIdAdvancedSwitch:
            toggleAdvancedSettings();
            redraw(kIdAdvancedSwitch);
            break;
        case kIdStartWithWindowsSwitch:
        case kTrayStartWithWindows:
            toggleStartWithWindows();
            break;
        case kIdMinimiseToTraySwitch:
            toggleMinimiseToTray();
            break;
        case kTrayStartWithVrRuntime:
            toggleStartWithVrRuntime();
            break;
        case kTrayShow:
            showMainWindow(state.window);
            break;
        case kTrayExit:
            DestroyWindow(state.window);  // the way out, as closing the window
            break;
        case kIdTargetChannelSelector:
            selectTargetChannel(static_cast<int>(SendMessageW(from, CB_GETCURSEL, 0, 0)));
            break;
        case kIdPresetSelector:
            selectPreset(static_cast<int>(SendMessageW(from, CB_GETCURSEL, 0, 0)));
            break;
        case kIdSavePreset:
            savePreset();
            break;
        case kIdDeletePreset:
            deletePreset();
            break;
        case kIdUseForGame:
            useSelectedPresetForGame();
            break;
        case kIdAutoResearchSwitch:
            state.autoResearch = !state.autoResearch;
            deviceLibrary().setActive(state.autoResearch);
            redraw(kIdAutoResearchSwitch);
            break;
        case kIdRendererSwitch:
            state.rendererShown = !state.rendererShown;
            if (state.rendererShown) {
                if (Animator* animator = Animator::get(state.instance, from)) animator->show(true);
            } else if (Animator* animator = Animator::get()) {
                animator->show(false);
            }
            redraw(kIdRendererSwitch);
            break;
        case 192:
            channelManager().identifyChannel(from);
            break;
        case 194:
            channelManager().removeDevice(from);
            break;
        case 195:
            channelManager().identifyDevice(from);
            break;
        case 196:
        case 197:
            switchPage(id == 196 ? kPageSteamVR : kPageNative);
            selectTargetChannel(channelManager().columnSelectorIndex(from));
            break;
        case 426:
            addSelectedDevice(from);
            break;
        case 1451:
            channelManager().saveChannelsOrder();
            break;
        case kIdSaveReport:
        case kTraySaveReport:
            saveDiagnosticsReport(windowState().window);
            break;
        default:
            onSettingsCommand(id);
            break;
    }
}

void onPaint(HWND window) {
    WindowState& state = windowState();
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    RECT bounds{};
    GetWindowRect(window, &bounds);
    state.width = bounds.right - bounds.left;
    state.height = bounds.bottom - bounds.top;
    if (!state.dc) state.dc = GetDC(window);  // kept for the life of the window (CS_OWNDC not needed: one thread)
    if (HBITMAP background = picture(143)) {
        HDC memory = CreateCompatibleDC(state.dc);
        HGDIOBJ previous = SelectObject(memory, background);
        BITMAP size{};
        GetObjectW(background, sizeof size, &size);
        StretchBlt(state.dc, 0, 0, state.width, state.height, memory, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    fill(GetDlgItem(window, kIdPresetPanel), paletteBrush(PaletteColour::Grey), true);
    fill(GetDlgItem(window, kIdBanner), paletteBrush(PaletteColour::Black), true);
    relayout(state.page, state.width, state.height, false);
    refreshPageSliders(state.page);
    if (state.page == kPageChannels) channelManager().refreshPowerCapSliders();
    repaintTabBar();
    EndPaint(window, &paint);
}

// Sliders: dark green channel and background, green thumb, no tics.
LRESULT onCustomDraw(NMCUSTOMDRAW& draw) {
    switch (draw.dwDrawStage) {
        case CDDS_PREPAINT: {
            RECT whole{};
            GetClientRect(draw.hdr.hwndFrom, &whole);
            FillRect(draw.hdc, &whole, paletteBrush(PaletteColour::DarkGreen));
            return CDRF_NOTIFYITEMDRAW;
        }
        case CDDS_PREERASE:
            return CDRF_SKIPDEFAULT;
        case CDDS_ITEMPREPAINT:
            if (draw.dwItemSpec == TBCD_TICS) return CDRF_SKIPDEFAULT;
            if (draw.dwItemSpec == TBCD_THUMB) {
                FillRect(draw.hdc, &draw.rc, paletteBrush(PaletteColour::Green));
                return CDRF_SKIPDEFAULT;
            }
            if (draw.dwItemSpec == TBCD_CHANNEL) {
                FillRect(draw.hdc, &draw.rc, paletteBrush(PaletteColour::DarkGreen));
                return CDRF_SKIPDEFAULT;
            }
            return 0;
        default:
            return 0;
    }
}

}  // namespace

bool CreateMainWindow(HINSTANCE instance, int showCommand) {
    HWND window = CreateWindowExW(0, windowClassName, L"Talonix Vivezevad", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, kDesignWidth,
                                  kDesignHeight, nullptr, nullptr, instance, nullptr);
    if (!window) {
        logLine("Window : RegisterClassExW error: %d\r\n", static_cast<int>(GetLastError()));
        return false;
    }
    WindowState& state = windowState();
    state.window = window;
    state.instance = instance;
    buildCommonControls(window, instance);
    // "last" (or else the first listed preset), so that the pages are built
    // from its values; then the "All" channel targeted.
    applyStartupPreset(presets);
    for (int page : {kPageSteamVR, kPageDemo, kPageNative}) buildSettingsPage(page, window, instance);
    channelManager().buildChannelPage(window, instance, kDesignWidth, kDesignHeight);
    buildSettingsPage(kPageKnucklesFix, window, instance);
    showStartupPreset();
    followSceneGames(window);
    selectTargetChannel(0);
    ShowWindow(window, showCommand);
    switchPage(kPageSteamVR);
    UpdateWindow(window);
    return true;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (handleTrayMessage(window, message, wParam, lParam)) return 0;
    switch (message) {
        case WM_SIZE:
            // Minimised with "Minimise to the tray": no taskbar button, the icon brings it back.
            if (wParam == SIZE_MINIMIZED && programSettings().settings().minimiseToTray) ShowWindow(window, SW_HIDE);
            // On screen again: the crash notice a minimised start kept waits no longer.
            if (wParam != SIZE_MINIMIZED) PostMessageW(window, kCrashNoticeMessage, 0, 0);
            break;
        case WM_SHOWWINDOW:
            if (wParam) PostMessageW(window, kCrashNoticeMessage, 0, 0);
            break;
        case kCrashNoticeMessage:
            tellPendingCrash(window);
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == 1 && LOWORD(wParam) == IDM_ABOUT) return 0;  // accelerator: ignored
            onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_PAINT:
            onPaint(window);
            return 0;
        case WM_HSCROLL:
            if (lParam && !channelManager().onPowerCapMoved(reinterpret_cast<HWND>(lParam), LOWORD(wParam)))
                onSliderMoved(reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->code == static_cast<UINT>(NM_CUSTOMDRAW))
                return onCustomDraw(*reinterpret_cast<NMCUSTOMDRAW*>(lParam));
            return 0;
        }
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (wParam == 0) break;
            if (item.CtlType == ODT_COMBOBOX)
                drawComboItem(item);
            else if (!drawSettingsControl(item) && !channelManager().drawControl(item))
                drawCommonControl(item);
            return TRUE;
        }
        case WM_CTLCOLOREDIT:
            if (HBRUSH face = comboFieldColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
                return reinterpret_cast<LRESULT>(face);
            break;
        case kChannelSnapshotMessage:
            // Only a notice: the snapshot stays with the manager.
            if (std::unique_ptr<ChannelSnapshot> snapshot = channelManager().takeSnapshot())
                channelManager().showSnapshot(*snapshot);
            return 0;
        case kReportStatusMessage:
            showReportStatus();
            return 0;
        case kDriverStatusMessage:
            showDriverStatus();
            return 0;
        case kVrRuntimeStatusMessage:
            showVrRuntimeStatus();
            return 0;
        case kSceneGameMessage:
            showSceneGame();
            return 0;
        case kNativePipeStatusMessage:
            showNativePipeStatus();
            return 0;
        case WM_DISPLAYCHANGE:
            return 0;
        case WM_ENDSESSION:
            // Windows ends the process without WM_DESTROY after this: keep
            // the state and stop the devices now.
            if (wParam) {
                storeLastPreset();
                shutdownServices();
                flushLog();
            }
            return 0;
        case WM_DESTROY:
            storeLastPreset();
            exitVivezevad(0);
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
