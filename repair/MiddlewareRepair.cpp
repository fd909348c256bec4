#include "repair/MiddlewareRepair.h"

#include <string>

#include "repair/RegKey.h"

namespace {

const char kSettingsKey[] = "A.E.T. Europe B.V.";
const char kServiceProvider[] = "aetsprov.dll";

// The system's own registration tool by its full path, never one found beside the tool
// or in the working folder.
std::string RegistrationCommandLine() {
    char systemFolder[MAX_PATH];
    const UINT length = GetSystemDirectoryA(systemFolder, MAX_PATH);
    const std::string folder = (length > 0 && length < MAX_PATH) ? std::string(systemFolder, length) : std::string();
    return "\"" + folder + "\\regsvr32.exe\" " + kServiceProvider;
}

void StartRegistration() {
    std::string commandLine = RegistrationCommandLine();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        // Nothing waits for the child.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

}  // namespace

void RepairMiddleware(RegistryApi& registry) {
    {
        CRegKey software(registry);
        software.Open(HKEY_CURRENT_USER, "Software", KEY_READ | KEY_WRITE);
        // A "Software" that cannot be opened leaves the wrapper closed: the delete then
        // fails at its first open, and the registration still starts.
        software.RecurseDeleteKey(kSettingsKey);
    }
    StartRegistration();
}
