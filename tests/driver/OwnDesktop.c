/* own-desktop.exe PROGRAM [ARGS...]: runs PROGRAM, and every process that it starts, on a Wine
 * desktop of its own, and ends with PROGRAM's exit status. A desktop has one foreground window,
 * which holds the keyboard focus: tests that show windows at the same time each need one.
 * PROGRAM keeps this process's console and standard handles, as if it had been started alone.
 * Built 64-bit in both trees, so that it runs natively beside the 32-bit tree's programs. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

/* Wine's explorer makes a desktop named here a virtual one of this size: a window of its own
 * on the X display, whose focus the other desktops' windows do not take. */
static const wchar_t kDesktopSizes[] = L"Software\\Wine\\Explorer\\Desktops";
static const wchar_t kSize[] = L"1024x768";

/* The command line after this program's own name, as it was given. */
static wchar_t *ProgramCommandLine(void) {
    wchar_t *line = GetCommandLineW();
    const int quoted = *line == L'"';
    line += quoted;
    while (*line && (quoted ? *line != L'"' : *line != L' ' && *line != L'\t')) ++line;
    if (quoted && *line) ++line;
    while (*line == L' ' || *line == L'\t') ++line;
    return line;
}

int wmain(void) {
    wchar_t *command = ProgramCommandLine();
    if (!*command) {
        fputs("usage: own-desktop.exe PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    /* Unique while a desktop of that name may still be closing. */
    wchar_t name[64];
    swprintf(name, 64, L"velkor-%lu-%llu", GetCurrentProcessId(), GetTickCount64());
    if (RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopSizes, name, REG_SZ, kSize, sizeof kSize) != ERROR_SUCCESS) {
        fputs("own-desktop: cannot give the desktop its size\n", stderr);
        return 1;
    }
    HDESK desktop = CreateDesktopW(name, NULL, NULL, 0, GENERIC_ALL, NULL);
    DWORD status = 1;
    /* On the desktop itself: Wine gives the threads that a program starts its parent's desktop,
     * not the one that its start named for its first thread. */
    if (!desktop || !SetThreadDesktop(desktop)) {
        fprintf(stderr, "own-desktop: cannot make a desktop (error %lu)\n", GetLastError());
    } else {
        STARTUPINFOW startup = {sizeof startup};
        startup.lpDesktop = name;
        PROCESS_INFORMATION process;
        if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
            fwprintf(stderr, L"own-desktop: cannot start %ls (error %lu)\n", command, GetLastError());
        } else {
            CloseHandle(process.hThread);
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &status);
            CloseHandle(process.hProcess);
        }
    }
    /* The desktop, this thread's own now, goes with this process. */
    HKEY sizes;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kDesktopSizes, 0, KEY_SET_VALUE, &sizes) == ERROR_SUCCESS) {
        RegDeleteValueW(sizes, name);
        RegCloseKey(sizes);
    }
    return (int)status;
}
