// Message boxes and message texts from the executable's string resources.
#pragma once
#include <windows.h>

#include "framework/CString.h"

// A message box owned by the main window's active popup (no owner without a main window),
// captioned with the executable's name. With no icon asked for, the warning icon.
// helpId is accepted for the callers' sake: the tool has no help file.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);

// The string resource `formatId` with every "%1" replaced by `argument`.
void AfxFormatString1(CString& result, UINT formatId, const char* argument);
