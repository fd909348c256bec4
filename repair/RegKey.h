// A registry key wrapper: one open key, closed by Close or on destruction.
#pragma once
#include <windows.h>

#include "repair/RegistryApi.h"

class CRegKey {
public:
    explicit CRegKey(RegistryApi& registry = SystemRegistry()) : registry_(registry) {}
    ~CRegKey() { Close(); }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    // Opens subKey under parent; on failure the wrapper stays closed.
    LONG Open(HKEY parent, const char* subKey, REGSAM access);
    LONG Close();
    // Deletes subKey with its whole tree, depth first; stops at the first failure and
    // returns its code, leaving what was not reached in place.
    LONG RecurseDeleteKey(const char* subKey);
    // Deletes one sub-key that has no sub-keys of its own.
    LONG DeleteSubKey(const char* subKey);

    HKEY m_hKey = nullptr;

private:
    RegistryApi& registry_;
    REGSAM m_samWOW64 = 0;  // the registry view the key was opened in
};
