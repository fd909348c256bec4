/* own-desktop.exe PROGRAM [ARGS...]: runs PROGRAM, and every process that it starts, on a Wine
 * desktop that no other test uses meanwhile, and ends with PROGRAM's exit status. A desktop has
 * one foreground window, which holds the keyboard focus: tests that show windows at the same
 * time each need one. PROGRAM keeps this process's console and standard handles, as if it had
 * been started alone.
 * own-desktop.exe --hold INDEX: makes the desktop of that index, waits until Wine's explorer
 * shows it, says "ready" and keeps it until the wineserver ends (scripts/test-display makes
 * them one after another when the tests begin: explorers that started and ended beside
 * running tests, a desktop for each test, once left the prefix hung).
 * Built 64-bit in both trees, so that it runs natively beside the 32-bit tree's programs. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

/* Wine's explorer makes a desktop named here a virtual one of this size, the X server's
 * (scripts/test-display): a window of its own on the X display, whose focus the other
 * desktops' windows do not take. */
static const wchar_t kDesktopSizes[] = L"Software\\Wine\\Explorer\\Desktops";
static const wchar_t kSize[] = L"1024x768";
enum { kMaxDesktops = MAXIMUM_WAIT_OBJECTS, kShownTimeoutMs = 60000 };

static void DesktopName(wchar_t *name, size_t size, unsigned index) {
    swprintf(name, size, L"velkor-test-%u", index);
}

/* Whoever holds it runs on the desktop of that index. */
static HANDLE DesktopMutex(unsigned index) {
    wchar_t name[64];
    swprintf(name, 64, L"VelkorTestDesktop-%u", index);
    return CreateMutexW(NULL, FALSE, name);
}

static int Hold(unsigned index) {
    wchar_t name[64];
    DesktopName(name, 64, index);
    if (RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopSizes, name, REG_SZ, kSize, sizeof kSize) != ERROR_SUCCESS) {
        fputs("own-desktop: cannot give the desktop its size\n", stderr);
        return 1;
    }
    HDESK desktop = CreateDesktopW(name, NULL, NULL, 0, GENERIC_ALL, NULL);
    if (!desktop || !SetThreadDesktop(desktop)) {
        fprintf(stderr, "own-desktop: cannot make desktop %u (error %lu)\n", index, GetLastError());
        return 1;
    }
    /* The desktop window starts its explorer; an answer comes once that explorer is done
     * starting and reads its messages. */
    DWORD_PTR answer;
    if (!SendMessageTimeoutW(GetDesktopWindow(), WM_NULL, 0, 0, SMTO_NORMAL, kShownTimeoutMs, &answer)) {
        fprintf(stderr, "own-desktop: explorer did not show desktop %u (error %lu)\n", index, GetLastError());
        return 1;
    }
    puts("ready");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}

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

/* Waits for a desktop that no other test uses; its index, or -1 when there is none. */
static int TakeDesktop(HANDLE *mutexes, unsigned *count) {
    wchar_t name[64];
    for (*count = 0; *count < kMaxDesktops; ++*count) {
        DesktopName(name, 64, *count);
        HDESK desktop = OpenDesktopW(name, 0, FALSE, DESKTOP_READOBJECTS);
        if (!desktop) break;
        CloseDesktop(desktop);
        mutexes[*count] = DesktopMutex(*count);
        if (!mutexes[*count]) return -1;
    }
    if (*count == 0) return -1;
    /* A mutex that a killed test left is free all the same. */
    const DWORD taken = WaitForMultipleObjects(*count, mutexes, FALSE, INFINITE);
    if (taken < WAIT_OBJECT_0 + *count) return (int)(taken - WAIT_OBJECT_0);
    if (taken >= WAIT_ABANDONED_0 && taken < WAIT_ABANDONED_0 + *count) return (int)(taken - WAIT_ABANDONED_0);
    return -1;
}

static DWORD Run(wchar_t *command, unsigned index) {
    wchar_t name[64];
    DesktopName(name, 64, index);
    /* On the desktop itself: Wine gives the threads that a program starts its parent's
     * desktop, not the one that its start named for its first thread. */
    HDESK desktop = OpenDesktopW(name, 0, FALSE, GENERIC_ALL);
    if (!desktop || !SetThreadDesktop(desktop)) {
        fprintf(stderr, "own-desktop: cannot enter desktop %u (error %lu)\n", index, GetLastError());
        return 1;
    }
    STARTUPINFOW startup = {sizeof startup};
    startup.lpDesktop = name;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        fwprintf(stderr, L"own-desktop: cannot start %ls (error %lu)\n", command, GetLastError());
        return 1;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return status;
}

int wmain(int argc, wchar_t **argv) {
    if (argc == 3 && wcscmp(argv[1], L"--hold") == 0) return Hold((unsigned)_wtoi(argv[2]));
    wchar_t *command = ProgramCommandLine();
    if (argc < 2) {
        fputs("usage: own-desktop.exe PROGRAM [ARGS...] | --hold INDEX\n", stderr);
        return 2;
    }
    HANDLE mutexes[kMaxDesktops];
    unsigned count = 0;
    const int index = TakeDesktop(mutexes, &count);
    if (index < 0) {
        fputs("own-desktop: no test desktop to take (are the display fixture's desktops up?)\n", stderr);
        return 1;
    }
    const DWORD status = Run(command, (unsigned)index);
    ReleaseMutex(mutexes[index]);
    for (unsigned i = 0; i < count; ++i) CloseHandle(mutexes[i]);
    return (int)status;
}
