#include "base/win32/DllSearch.h"

#include <cstring>

bool AfxGetSystemFolder(char (&folder)[MAX_PATH]) {
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return true;
    folder[0] = '\0';
    return false;
}

void AfxExcludeWorkingFolderFromDllSearch() {
    // SetDllDirectoryA("") would do on Windows, but Wine takes "" as "nothing set"; the
    // system folder is searched anyway, so naming it changes nothing else in the order.
    char systemFolder[MAX_PATH];
    if (AfxGetSystemFolder(systemFolder)) SetDllDirectoryA(systemFolder);
}

HMODULE AfxLoadSystemLibrary(const char* fileName) {
    char path[MAX_PATH];
    if (!AfxGetSystemFolder(path)) return nullptr;
    const size_t folderLength = std::strlen(path);
    const size_t nameLength = std::strlen(fileName);
    if (folderLength + 1 + nameLength >= MAX_PATH) return nullptr;
    path[folderLength] = '\\';
    std::memcpy(path + folderLength + 1, fileName, nameLength + 1);
    return LoadLibraryA(path);
}

CDefaultDllSearch::CDefaultDllSearch() {
    const DWORD length = GetDllDirectoryA(MAX_PATH, m_saved);
    // Nothing set, or more than we could give back: leave the search as it is.
    if (length == 0 || length >= MAX_PATH) return;
    m_restore = SetDllDirectoryA(nullptr) != FALSE;
}

CDefaultDllSearch::~CDefaultDllSearch() {
    if (m_restore) SetDllDirectoryA(m_saved);
}
