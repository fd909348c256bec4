/*
 * Opens, closes and deletes registry keys through a RegistryApi. A tree is deleted from the leaves
 * up, each level with a wrapper of its own, and the view bits of the first open are passed down so
 * that the whole tree is handled in one view.
 */
#include "repair/RegKey.h"

namespace {
const REGSAM kReadWrite = KEY_READ | KEY_WRITE;
const DWORD kSubKeyNameSize = 256;
}  // namespace

LONG CRegKey::Open(HKEY parent, const char* subKey, REGSAM access) {
    HKEY opened = nullptr;
    const LONG result = registry_.OpenKey(parent, subKey, access, &opened);
    if (result != ERROR_SUCCESS) return result;
    // The old key goes only after the new one is open, so a failed open leaves the wrapper as it
    // was.
    Close();
    m_hKey = opened;
    m_samWOW64 = access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    return ERROR_SUCCESS;
}

LONG CRegKey::Close() {
    LONG result = ERROR_SUCCESS;
    if (m_hKey != nullptr) result = registry_.CloseKey(m_hKey);
    m_hKey = nullptr;
    m_samWOW64 = 0;
    return result;
}

LONG CRegKey::RecurseDeleteKey(const char* subKey) {
    CRegKey key(registry_);
    LONG result = key.Open(m_hKey, subKey, kReadWrite | m_samWOW64);
    if (result != ERROR_SUCCESS) return result;

    // Each pass removes the sub-key at index 0, so index 0 always names the next one.
    for (;;) {
        char name[kSubKeyNameSize];
        DWORD nameSize = kSubKeyNameSize;
        FILETIME lastWrite;
        if (registry_.EnumKey(key.m_hKey, 0, name, &nameSize, &lastWrite) != ERROR_SUCCESS) break;
        result = key.RecurseDeleteKey(name);
        // Going on would meet the same sub-key at index 0 forever.
        if (result != ERROR_SUCCESS) return result;
    }
    // Windows removes a deleted key only once its last handle is closed.
    key.Close();
    return DeleteSubKey(subKey);
}

LONG CRegKey::DeleteSubKey(const char* subKey) {
    if (RegDeleteKeyExAFunction deleteKeyEx = registry_.ExtendedDelete()) {
        return registry_.DeleteKeyEx(deleteKeyEx, m_hKey, subKey, m_samWOW64);
    }
    return registry_.DeleteKey(m_hKey, subKey);
}
