// The registry calls the middleware repair makes, behind a thin seam so that the cases
// Wine's registry cannot produce (a key that cannot be opened, a failing delete, a system
// without RegDeleteKeyExA) can be tested.
#pragma once
#include <windows.h>

using RegDeleteKeyExAFunction = LONG(WINAPI*)(HKEY key, LPCSTR subKey, REGSAM view, DWORD reserved);

class RegistryApi {
public:
    virtual ~RegistryApi() = default;
    virtual LONG OpenKey(HKEY parent, const char* subKey, REGSAM access, HKEY* result) = 0;
    virtual LONG EnumKey(HKEY key, DWORD index, char* name, DWORD* nameSize, FILETIME* lastWrite) = 0;
    virtual LONG CloseKey(HKEY key) = 0;
    // "RegDeleteKeyExA" in the already loaded "Advapi32.dll", or null.
    virtual RegDeleteKeyExAFunction LookUpExtendedDelete() = 0;
    virtual LONG DeleteKeyEx(RegDeleteKeyExAFunction deleteKeyEx, HKEY parent, const char* subKey, REGSAM view) = 0;
    virtual LONG DeleteKey(HKEY parent, const char* subKey) = 0;

    // The extended delete, looked up at the first call and remembered, found or not.
    RegDeleteKeyExAFunction ExtendedDelete() {
        if (!extendedDeleteLookedUp_) {
            extendedDelete_ = LookUpExtendedDelete();
            extendedDeleteLookedUp_ = true;
        }
        return extendedDelete_;
    }

private:
    bool extendedDeleteLookedUp_ = false;
    RegDeleteKeyExAFunction extendedDelete_ = nullptr;
};

// The system's registry; one per process, so the lookup is made once per process.
RegistryApi& SystemRegistry();
