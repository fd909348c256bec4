// The process's rules for finding DLLs, in one place: the system folder, the DLL search
// that keeps the working folder out, and loading a system library by its full path.
#pragma once
#include <windows.h>

// The system folder without a trailing backslash; false (and "") when the system cannot
// tell it. `folder` holds MAX_PATH bytes.
bool AfxGetSystemFolder(char (&folder)[MAX_PATH]);

// Takes the working folder out of the DLL search for the whole process, so that a DLL
// planted there is never loaded; the application's folder, the system folders and PATH
// are still searched.
void AfxExcludeWorkingFolderFromDllSearch();

// A library of the system folder, loaded by its full path; null when it cannot be.
HMODULE AfxLoadSystemLibrary(const char* fileName);

// The process's default DLL search for as long as it lives, then the one before it again.
// A child process started meanwhile begins with the default search, since on Windows the
// DLL directory also reaches the children that CreateProcess starts.
class CDefaultDllSearch {
public:
    CDefaultDllSearch();
    ~CDefaultDllSearch();
    CDefaultDllSearch(const CDefaultDllSearch&) = delete;
    CDefaultDllSearch& operator=(const CDefaultDllSearch&) = delete;

private:
    char m_saved[MAX_PATH] = {};
    bool m_restore = false;
};
