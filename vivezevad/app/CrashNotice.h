// The start after a crash tells the user where its report is, once: a log
// line at start-up and a box in front of the window. A start by Windows at
// log-on or by the VR runtime (minimised) only logs; its box waits until the
// user opens the window.
#pragma once

#include <windows.h>

#include <string>

// Asks the window to show a pending box (posted when the window is shown or
// restored; the box appears only while the window is on screen).
constexpr UINT kCrashNoticeMessage = WM_APP + 7;

// At start-up, before the crash handler tidies the folder: finds a report
// that no start has told about yet, logs it and remembers it as told
// ("Reported.txt" in the folder holds the last report's name).
void findCrashToTell(const std::wstring& crashFolder);
// Shows the box once, when one is pending and `window` is on screen.
void tellPendingCrash(HWND window);
