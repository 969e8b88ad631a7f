/*
 * The main window's Win32 side: creation, message dispatch, painting, page switching and passing
 * events on to the pages. create hands the object to CreateWindowExW as its creation parameter,
 * procedure stores it in the window's user data at WM_NCCREATE, and from then on handleMessage
 * gets every message. Commands, notices, slider moves and owner-drawn items the window does not
 * handle itself are offered to the pages in pages_, in tab order, until one claims them; a
 * target-channel change or an applied preset is told to every page. Destroying the window ends the
 * process through exitVivezevad.
 */
#include "MainWindow.h"

#include <commctrl.h>

#include "../animation/Animator.h"
#include "../common/Log.h"
#include "../devices/DeviceLibrary.h"
#include "../devices/OutputChannel.h"
#include "../settings/Presets.h"
#include "../settings/ProgramSettingsFile.h"
#include "../ui/Palette.h"
#include "../ui/UiControl.h"
#include "ChannelManager.h"
#include "CommonControls.h"
#include "ControlIds.h"
#include "CrashNotice.h"
#include "Pages.h"
#include "Pictures.h"
#include "PresetBar.h"
#include "ReportCommand.h"
#include "SteamVRPage.h"
#include "TrayIcon.h"
#include "Vivezevad.h"
#include "resource.h"

// Both are filled by wWinMain with LoadStringW, 100 characters at most, before the class is
// registered; create needs windowClassName set.
wchar_t titleText[100];
wchar_t windowClassName[100];
// Loaded by wWinMain before the window exists; build applies the start-up preset from this list.
PresetList presets;

namespace {

// Buttons act on a click only (owner-drawn buttons also report double
// clicks, which would fire a demo, a save or a toggle twice); the selectors
// on a selection change only; anything else (menus) on any notification.
bool actsOn(int id, int code, HWND from) {
    // Combo boxes send other notifications too (focus, drop-down), which must not reselect
    // anything.
    if (id == kIdPresetSelector || id == kIdTargetChannelSelector || id == kIdAddOutputList)
        return code == CBN_SELCHANGE;
    // A 16-character buffer is enough for "Button"; a longer class name is cut short, fails the
    // comparison and acts on any code. Menus and accelerators have no control handle, so they also
    // act on any code.
    wchar_t className[16] = L"";
    if (from && GetClassNameW(from, className, 16) && lstrcmpiW(className, L"Button") == 0) return code == BN_CLICKED;
    return true;
}

// Sliders: dark green channel and background, green thumb, no tics.
LRESULT onCustomDraw(NMCUSTOMDRAW& draw) {
    // Every stage is taken over: the whole slider is painted dark green at pre-paint, erasing is
    // skipped, and per-item notifications then paint the thumb and channel themselves and drop the
    // tics.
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

// The object is given as lpCreateParams so that procedure can attach it at WM_NCCREATE; on failure
// it is deleted and null returned. The log names RegisterClassExW because registerMainWindowClass
// ignores its own failure, which shows up only here.
MainWindow* MainWindow::create(HINSTANCE instance) {
    auto* created = new MainWindow(instance);
    HWND window = CreateWindowExW(0, windowClassName, L"Talonix Vivezevad", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                  kDesignWidth, kDesignHeight, nullptr, nullptr, instance, created);
    if (!window) {
        logLine("Window : RegisterClassExW error: %d\r\n", static_cast<int>(GetLastError()));
        delete created;
        return nullptr;
    }
    return created;
}

// Null until WM_NCCREATE has stored the pointer, so messages before it go to DefWindowProcW.
MainWindow* MainWindow::of(HWND window) {
    return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Called once after create. The preset is applied before the pages are built, because each page
// reads its controls' values while building.
void MainWindow::build(int showCommand) {
    buildCommonControls(window_, module_);
    // "last" (or else the first listed preset), so that the pages are built
    // from its values; then the "All" channel targeted.
    applyStartupPreset(presets);
    // pages_ is filled in tabs() order; onPaint pairs pages_[i] with tabs()[i] on that basis.
    for (const Tab& tab : tabs()) {
        pages_.push_back(tab.make());
        pages_.back()->build(context());
    }
    showStartupPreset(window_);
    selectTargetChannel(0);
    ShowWindow(window_, showCommand);
    switchPage(kPageSteamVR);
    UpdateWindow(window_);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Tray icon messages are handled before anything else, even before the object is attached.
    if (handleTrayMessage(window, message, wParam, lParam)) return 0;
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (MainWindow* self = of(window)) return self->handleMessage(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            onSize(static_cast<UINT>(wParam));
            break;
        case WM_SHOWWINDOW:
            onShowWindow(wParam != 0);
            break;
        case kCrashNoticeMessage:
            tellPendingCrash(window_);
            return 0;
        case WM_COMMAND:
            // A high word of 1 marks an accelerator; the About accelerator does nothing.
            if (HIWORD(wParam) == 1 && LOWORD(wParam) == IDM_ABOUT) return 0;  // accelerator: ignored
            onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_PAINT:
            onPaint();
            return 0;
        case WM_HSCROLL:
            // A null lParam comes from the window's own scroll bar, not from a slider control.
            if (lParam) onHScroll(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
            return 0;
        case WM_NOTIFY:
            return onNotify(*reinterpret_cast<NMHDR*>(lParam));
        case WM_DRAWITEM:
            // An id of 0 is a menu item, left to default drawing.
            if (wParam == 0) break;
            onDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_CTLCOLOREDIT:
            // A null brush means the control is not a combo's field, so the default colours apply.
            if (HBRUSH face = comboFieldColours(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
                return reinterpret_cast<LRESULT>(face);
            break;
        case kNoticeMessage:
            onNotice(wParam);
            return 0;
        case WM_DISPLAYCHANGE:
            return 0;
        case WM_ENDSESSION:
            onEndSession(wParam != 0);
            return 0;
        case WM_DESTROY:
            onDestroy();
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// The kind arrives as a raw WPARAM and is checked before use. Only the scene's game is shown by
// the window; every other notice goes to the first page that claims it, e.g. DriverStatus to the
// knuckles fix page.
void MainWindow::onNotice(WPARAM kind) {
    Notice notice{};
    if (!noticeOfKind(kind, notice)) {
        logLine("Window : a notice of unknown kind %lu refused\n", static_cast<unsigned long>(kind));
        return;
    }
    if (notice == Notice::SceneGame) {
        showSceneGame(window_);
        return;
    }
    const PageContext pageContext = context();
    for (const std::unique_ptr<Page>& page : pages_)
        if (page->notice(pageContext, notice)) return;
}

void MainWindow::onSize(UINT state) {
    // Minimised with "Minimise to the tray": no taskbar button, the icon brings it back.
    if (state == SIZE_MINIMIZED && programSettings().settings().minimiseToTray) ShowWindow(window_, SW_HIDE);
    // On screen again: the crash notice a minimised start kept waits no longer.
    if (state != SIZE_MINIMIZED) PostMessageW(window_, kCrashNoticeMessage, 0, 0);
}

void MainWindow::onShowWindow(bool shownNow) {
    if (shownNow) PostMessageW(window_, kCrashNoticeMessage, 0, 0);
}

// Order: the actsOn filter, then tab buttons, then the window's own commands, then the pages.
void MainWindow::onCommand(int id, int code, HWND from) {
    if (!actsOn(id, code, from)) return;
    if (const int page = pageOfTab(id)) {
        switchPage(page);
        return;
    }
    switch (id) {
        case kIdAdvancedSwitch:
            toggleAdvancedSettings();
            redraw(kIdAdvancedSwitch);
            break;
        case kIdStartWithWindowsSwitch:
        case kTrayStartWithWindows:
            toggleStartWithWindows(window_);
            break;
        case kIdMinimiseToTraySwitch:
            toggleMinimiseToTray(window_);
            break;
        case kTrayStartWithVrRuntime:
            toggleStartWithVrRuntime();
            break;
        case kTrayShow:
            showMainWindow(window_);
            break;
        case kTrayExit:
            // WM_DESTROY then leads to onDestroy, which stores the preset and exits.
            DestroyWindow(window_);  // the way out, as closing the window
            break;
        case kIdTargetChannelSelector:
            selectTargetChannel(static_cast<int>(SendMessageW(from, CB_GETCURSEL, 0, 0)));
            break;
        case kIdPresetSelector:
            selectPreset(window_, static_cast<int>(SendMessageW(from, CB_GETCURSEL, 0, 0)));
            break;
        case kIdSavePreset:
            savePreset(window_);
            break;
        case kIdDeletePreset:
            deletePreset(window_);
            break;
        case kIdUseForGame:
            useSelectedPresetForGame(window_);
            break;
        case kIdAutoResearchSwitch:
            toggleAutoResearch();
            break;
        case kIdRendererSwitch:
            toggleRenderer(from);
            break;
        case kTraySaveReport:
            saveDiagnosticsReport(window_);
            break;
        default: {
            const PageContext pageContext = context();
            for (const std::unique_ptr<Page>& page : pages_)
                if (page->command(pageContext, id, from)) break;
            break;
        }
    }
}

void MainWindow::toggleAutoResearch() {
    researching_ = !researching_;
    deviceLibrary().setActive(researching_);
    redraw(kIdAutoResearchSwitch);
}

// Switching on goes through Animator::get with the module and the switch's handle; switching off
// hides only an animator that get() returns, doing nothing if it returns null.
void MainWindow::toggleRenderer(HWND from) {
    renderer_ = !renderer_;
    if (renderer_) {
        if (Animator* animator = Animator::get(module_, from)) animator->show(true);
    } else if (Animator* animator = Animator::get()) {
        animator->show(false);
    }
    redraw(kIdRendererSwitch);
}

void MainWindow::redraw(int id) const { InvalidateRect(GetDlgItem(window_, id), nullptr, TRUE); }

void MainWindow::onPaint() {
    PAINTSTRUCT paint;
    BeginPaint(window_, &paint);
    RECT bounds{};
    // The outer window rectangle, frame included, is the size the background is stretched to and
    // relayout is given.
    GetWindowRect(window_, &bounds);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // All drawing goes to this kept DC rather than paint.hdc; BeginPaint and EndPaint are still
    // needed to validate the update region.
    if (!dc_) dc_ = GetDC(window_);  // kept for the life of the window (CS_OWNDC not needed: one thread)
    if (HBITMAP background = picture(143)) {
        HDC memory = CreateCompatibleDC(dc_);
        HGDIOBJ previous = SelectObject(memory, background);
        BITMAP size{};
        GetObjectW(background, sizeof size, &size);
        StretchBlt(dc_, 0, 0, width, height, memory, 0, 0, size.bmWidth, size.bmHeight, SRCCOPY);
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    fill(GetDlgItem(window_, kIdPresetPanel), paletteBrush(PaletteColour::Grey), true);
    fill(GetDlgItem(window_, kIdBanner), paletteBrush(PaletteColour::Black), true);
    relayout(shown_, width, height, false);  // the size is kept there, for every drawing
    // Only the shown page refreshes.
    for (size_t i = 0; i < pages_.size(); ++i)
        if (tabs()[i].page == shown_) pages_[i]->refresh(context());
    repaintTabBar(window_, shown_, showAdvanced_);
    EndPaint(window_, &paint);
}

void MainWindow::onHScroll(HWND slider, int code) {
    const PageContext pageContext = context();
    for (const std::unique_ptr<Page>& page : pages_)
        if (page->sliderMoved(pageContext, slider, code)) return;
}

LRESULT MainWindow::onNotify(NMHDR& header) {
    if (header.code == static_cast<UINT>(NM_CUSTOMDRAW)) return onCustomDraw(reinterpret_cast<NMCUSTOMDRAW&>(header));
    return 0;
}

// Every combo box item is drawn by the window itself; other owner-drawn items go to the pages
// first and to the common controls last.
void MainWindow::onDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlType == ODT_COMBOBOX) {
        drawComboItem(item);
        return;
    }
    const PageContext pageContext = context();
    for (const std::unique_ptr<Page>& page : pages_)
        if (page->draw(pageContext, item)) return;
    drawCommonControl(*this, item);
}

// With ending false the session continues and nothing is done.
void MainWindow::onEndSession(bool ending) {
    // Windows ends the process without WM_DESTROY after this: keep the
    // state and stop the devices now.
    if (!ending) return;
    storeLastPreset();
    shutdownServices();
    flushLog();
}

void MainWindow::onDestroy() {
    storeLastPreset();
    // Never returns: exitVivezevad ends the process, so the message loop's return is not reached
    // this way.
    exitVivezevad(0);
}

void MainWindow::switchPage(int page) {
    // The requested page may be replaced by the one shownPage allows with the current advanced
    // setting, and only that one is recorded in shown_.
    page = shownPage(page, showAdvanced_);
    showPage(page, showAdvanced_);
    shown_ = page;
    relayout(page, windowSize().cx, windowSize().cy, true);
    repaintTabBar(window_, shown_, showAdvanced_);
}

void MainWindow::toggleAdvancedSettings() {
    showAdvanced_ = !showAdvanced_;
    // Showing the advanced settings targets the channel the selector shows; hiding them targets
    // "All" but leaves the selector's index, so showing them again targets that channel once more.
    if (showAdvanced_) {
        const int index =
            static_cast<int>(SendMessageW(GetDlgItem(window_, kIdTargetChannelSelector), CB_GETCURSEL, 0, 0));
        targetChannel(channelCodeOfSelectorIndex(index));
    } else {
        targetChannel(kAllChannelCode);  // the selector keeps its index
    }
    // The shown page is checked again, since it may not be allowed with the new setting.
    switchPage(shown_);
}

void MainWindow::selectTargetChannel(int index) {
    SendMessageW(GetDlgItem(window_, kIdTargetChannelSelector), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    targetChannel(channelCodeOfSelectorIndex(index));
}

void MainWindow::targetChannel(int channelCode) {
    selectTargetedChannel(channelCode);
    const PageContext pageContext = context();
    // Every page is told, with no early stop, unlike notices and commands.
    for (const std::unique_ptr<Page>& page : pages_) page->channelTargeted(pageContext);
}

void MainWindow::presetApplied() {
    const PageContext pageContext = context();
    // Each page redraws whatever the preset changed, e.g. the knuckles fix page's switch and two
    // sliders.
    for (const std::unique_ptr<Page>& page : pages_) page->presetApplied(pageContext);
}
