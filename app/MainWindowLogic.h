// The main window's decisions, apart from the window so that they can be checked alone.
#pragma once
#include <windows.h>

// The message that reports a clean-up's result: no device, success, or failure.
const char* ClearOutcomeMessage(int clearResult);

// The window-menu command of the About entry; the system uses the low four bits itself.
bool IsAboutCommand(UINT systemCommand);

// Where the icon goes in a minimised window's client area: centred, rounding as the
// system's own dialogs do (signed, truncating toward zero).
POINT CentredIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight);
