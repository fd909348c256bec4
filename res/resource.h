// Resource ids of Velkor's windows, menus and strings (shared by the .rc files and the code).
#pragma once

#define IDM_ABOUTBOX        0x0010
#define IDD_ABOUTBOX        100
#define IDS_ABOUTBOX        101
#define IDD_MAIN_DIALOG     102
#define IDR_MAINFRAME       128
#define IDD_PIN_DIALOG      129
#define IDC_BUTTON_REPAIR   1000
#define IDC_BUTTON_CLEAR    1001
#define IDC_EDIT_PIN        1002
