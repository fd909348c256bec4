#include "repair/MiddlewareRepair.h"

#include "base/win32/DllSearch.h"
#include "repair/RegKey.h"

namespace {

const char kSettingsKey[] = "A.E.T. Europe B.V.";
const char kServiceProvider[] = "aetsprov.dll";

void StartRegistration(ProcessApi& processes) {
    char systemFolder[MAX_PATH];
    CString commandLine = RegistrationCommandLine(AfxGetSystemFolder(systemFolder) ? systemFolder : nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // The child starts with the default DLL search, as it would without ours: regsvr32 must
    // find an aetsprov.dll that sits in the working folder.
    CDefaultDllSearch defaultSearch;
    if (processes.StartProcess(commandLine.GetBuffer(commandLine.GetLength()), &startup, &process)) {
        // Nothing waits for the child; its handles go at once, so that none outlives it.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

}  // namespace

// No std::string here: it alone would bring a third of the program's size from libstdc++.
CString RegistrationCommandLine(const char* systemFolder) {
    // The system's own registration tool by its full path, never one found beside the tool
    // or in the working folder; the search by name only when the system folder is unknown.
    CString commandLine;
    if (systemFolder == nullptr) {
        commandLine = "regsvr32 aetsprov.dll";
        return commandLine;
    }
    char* text = commandLine.GetBuffer(lstrlenA(systemFolder) + 32);
    wsprintfA(text, "\"%s\\regsvr32.exe\" %s", systemFolder, kServiceProvider);
    commandLine.ReleaseBuffer();
    return commandLine;
}

void RepairMiddleware(RegistryApi& registry, ProcessApi& processes) {
    {
        CRegKey software(registry);
        software.Open(HKEY_CURRENT_USER, "Software", KEY_READ | KEY_WRITE);
        // A "Software" that cannot be opened leaves the wrapper closed: the delete then
        // fails at its first open, and the registration still starts.
        software.RecurseDeleteKey(kSettingsKey);
    }
    StartRegistration(processes);
}
