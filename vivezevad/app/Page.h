// One page of the main window: it makes its own controls and answers what
// the window hands down about them. Every page is listed once in the tab
// table (Pages.cpp); the window asks each page in turn and the page that
// owns the control answers. Main thread only.
#pragma once

#include <windows.h>

#include "WindowNotice.h"

// The main window's size as designed (outer size, frame included): the
// pages' tables are in these units, and the controls scale with the window.
constexpr int kDesignWidth = 1160;
constexpr int kDesignHeight = 774;

// What the window asks of its pages besides their own controls.
class PageHost {
public:
    virtual void switchPage(int page) = 0;
    // Sets the targeted-channel selector to `index` and targets its channel.
    virtual void selectTargetChannel(int index) = 0;

protected:
    ~PageHost() = default;
};

// What a page works with: the window its controls live on, the module its
// resources come from, and the window's services for pages.
struct PageContext {
    HWND window = nullptr;
    HINSTANCE instance = nullptr;
    PageHost* host = nullptr;

    HWND control(int id) const { return GetDlgItem(window, id); }
};

class Page {
public:
    virtual ~Page() = default;

    // Creates the page's controls on the window, from the current parameters.
    virtual void build(const PageContext& context) = 0;
    // A click or selection on one of its controls; false for any other id.
    virtual bool command(const PageContext&, int /*id*/, HWND /*from*/) { return false; }
    // WM_DRAWITEM for one of its controls; false for any other.
    virtual bool draw(const PageContext&, const DRAWITEMSTRUCT&) { return false; }
    // WM_HSCROLL from one of its sliders (`code`: the trackbar's
    // notification); false for any other slider.
    virtual bool sliderMoved(const PageContext&, HWND /*slider*/, int /*code*/) { return false; }
    // A notice of news the page shows; false for any other.
    virtual bool notice(const PageContext&, Notice) { return false; }
    // The window paints while this page is shown: its sliders are set to
    // their own positions again.
    virtual void refresh(const PageContext&) {}
    // Another channel is targeted: the per-channel settings follow.
    virtual void channelTargeted(const PageContext&) {}
    // A preset was applied: the settings it holds follow.
    virtual void presetApplied(const PageContext&) {}
};
