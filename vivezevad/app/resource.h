// Resource identifiers of the companion.
#pragma once

#define IDS_APP_TITLE 103
#define IDC_MAIN_WINDOW_CLASS 109
#define IDA_MAIN_ACCELERATORS 109
#define IDI_MAIN_ICON 2
#define IDM_ABOUT 104

// Pictures of the main window, loaded in this order at start-up.
#define IDB_FIRST_PICTURE 143
