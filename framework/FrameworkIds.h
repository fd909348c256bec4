// String resource ids the framework layer uses (res/FrameworkStrings.rc); usable from .rc files.
#pragma once

// "Please enter no more than %1 characters."
#define IDP_TEXT_TOO_LONG 61716
// "An internal application error has occurred."
#define IDP_INTERNAL_FAILURE 61704
// "Out of memory."
#define IDP_OUT_OF_MEMORY 61705
