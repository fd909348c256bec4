// velkor-clean.exe's system: its console, the vendor's module, and the current user's
// certificate store.
#include "cli/system/CommandSystem.h"

#include <windows.h>
#include <shellapi.h>

#include "base/win32/WideText.h"
#include "cli/system/win32/CertificateStore.h"
#include "cli/system/win32/WinConsole.h"
#include "cli/system/win32/WinModuleHost.h"

CommandSystem MakeCommandSystem() {
    return CommandSystem{std::unique_ptr<Console>(new WinConsole()), std::unique_ptr<ModuleHost>(new WinModuleHost()),
                         std::unique_ptr<WindowsStore>(new CertificateStore())};
}

std::vector<std::string> CommandLineArguments(int, char**) {
    // The ANSI argv would have lost every character outside the code page.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(Utf8(wide[i], lstrlenW(wide[i])));
    if (wide != nullptr) LocalFree(wide);
    return arguments;
}
