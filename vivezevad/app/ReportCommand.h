// "Save a diagnostics report", from the button on page 5 or the tray menu:
// the save dialog (Desktop by default), a snapshot of the live state, and
// the line by the button that follows the report's thread. Main thread only.
#pragma once

#include <windows.h>

#include "ControlIds.h"

// Asks where to save the report and starts making it; nothing when one is
// being made (the button is disabled meanwhile) or the user cancels.
void saveDiagnosticsReport(HWND window);
// The line and the button show the report's current state (Notice::ReportStatus).
void showReportStatus(HWND window);
