// A function of a library loaded at run time, typed as the header declares it: how the
// Windows code takes what it does not import (crypt32.dll, loaded at its first use).
#pragma once
#include <windows.h>

// False when the library lacks it; GetLastError tells why.
template <typename Function>
bool ResolveFunction(HMODULE library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}
