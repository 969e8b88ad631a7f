// The one way the services' threads reach the main window: a notice, posted
// as kNoticeMessage with its kind in wParam, which the window hands to the
// page (or the preset bar) that shows that news. A notice carries nothing
// else: any program can post to the window, so the receiver reads the news
// from the service itself, and a notice of an unknown kind is refused.
#pragma once

#include <windows.h>

#include "../common/Listener.h"

enum class Notice : WPARAM {
    ChannelSnapshot,   // the channel manager read the device table
    DriverStatus,      // the VR driver's state changed
    NativePipeStatus,  // the native games' pipe changed
    VrRuntimeStatus,   // the VR runtime client's state (or its auto-launch flag) changed
    SceneGame,         // the game in the VR scene changed
    ReportStatus,      // the diagnostics report's line changed
};
constexpr WPARAM kNoticeKinds = static_cast<WPARAM>(Notice::ReportStatus) + 1;

constexpr UINT kNoticeMessage = WM_APP + 1;

// Any thread: posts `notice` to `window` (nothing for a null window).
void postNotice(HWND window, Notice notice);

// Main thread: the notice that kNoticeMessage's wParam names; false for a
// kind no service posts.
bool noticeOfKind(WPARAM kind, Notice& notice);

// A listener that posts one notice to one window: what the start-up code
// hands a service whose news the window shows.
class NoticePoster final : public Listener<> {
public:
    NoticePoster(HWND window, Notice notice) : window_(window), notice_(notice) {}
    void heard() override { postNotice(window_, notice_); }

private:
    HWND window_;
    Notice notice_;
};
