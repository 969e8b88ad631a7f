// The companion's main window: one object per window, reached from the
// window handle (GWLP_USERDATA), with one small handler per message. It keeps
// its pages (made from the tab table), the shown page and the window's own
// switches; the window's size is the control kit's (windowSize()). Main
// thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "../settings/Preset.h"
#include "Page.h"

extern wchar_t titleText[100];        // string 103
extern wchar_t windowClassName[100];  // string 109
extern PresetList presets;            // "Profils.txt", loaded at start-up

class MainWindow final : public PageHost {
public:
    // Creates the main window, without its controls and hidden; null when it
    // cannot be created. The object lives as long as the process.
    static MainWindow* create(HINSTANCE instance);
    // Builds the pages (each shows its state as it is now: the services'
    // notices must reach the window before) and shows the window.
    void build(int showCommand);
    // The object of a main window; null before WM_NCCREATE and for other windows.
    static MainWindow* of(HWND window);
    // The window class's procedure.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle() const { return window_; }
    HINSTANCE instance() const { return module_; }
    int page() const { return shown_; }
    bool showsAdvanced() const { return showAdvanced_; }
    bool autoResearch() const { return researching_; }
    bool rendererShown() const { return renderer_; }

    // Shows `page` with its controls (an advanced-only page falls back to
    // page 1 while the advanced settings are hidden).
    void switchPage(int page) override;
    // Command kIdAdvancedSwitch: shows or hides the advanced settings and retargets.
    void toggleAdvancedSettings();
    // Sets the targeted-channel selector to `index` and targets its channel.
    void selectTargetChannel(int index) override;
    // A preset was applied: every page shows what it holds.
    void presetApplied();

private:
    explicit MainWindow(HINSTANCE instance) : module_(instance) {}
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void onSize(UINT state);
    void onShowWindow(bool shown);
    void onCommand(int id, int code, HWND from);
    void onPaint();
    void onHScroll(HWND slider, int code);
    LRESULT onNotify(NMHDR& header);
    void onDrawItem(const DRAWITEMSTRUCT& item);
    void onEndSession(bool ending);
    [[noreturn]] void onDestroy();
    void onNotice(WPARAM kind);
    PageContext context() { return PageContext{window_, module_, this}; }
    void targetChannel(int channelCode);

    void toggleAutoResearch();
    void toggleRenderer(HWND from);
    void redraw(int id) const;

    HWND window_ = nullptr;
    HINSTANCE module_ = nullptr;
    int shown_ = 1;
    bool showAdvanced_ = false;
    bool researching_ = true;
    bool renderer_ = false;
    HDC dc_ = nullptr;                          // the window's DC, kept from the first paint
    std::vector<std::unique_ptr<Page>> pages_;  // in the tab table's order
};
