// What velkor-clean.exe's module host and its store share: the system's words for an error.
#pragma once
#include <windows.h>

#include "cli/lang/Words.h"

// The system's words for an error code, with the code in hex.
Words SystemErrorText(DWORD code);
