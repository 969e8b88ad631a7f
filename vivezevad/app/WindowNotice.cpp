/*
 * Carries a notice's kind in wParam and accepts only received kinds below kNoticeKinds.
 */
#include "WindowNotice.h"

void postNotice(HWND window, Notice notice) {
    if (window) PostMessageW(window, kNoticeMessage, static_cast<WPARAM>(notice), 0);
}

bool noticeOfKind(WPARAM kind, Notice& notice) {
    if (kind >= kNoticeKinds) return false;
    notice = static_cast<Notice>(kind);
    return true;
}
