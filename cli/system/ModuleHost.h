// The PKCS#11 module as each system loads it: the one taken when none is named, and the
// clean-up's platform for it. One home per system: cli/system/posix/PosixModuleHost and
// cli/system/win32/WinModuleHost.
#pragma once
#include <memory>
#include <string>

#include "cli/lang/Words.h"
#include "cli/pin/PinEntry.h"
#include "cli/system/Console.h"
#include "token/TokenPlatform.h"

class ModuleHost {
public:
    virtual ~ModuleHost() = default;

    // The module loaded when none is named, and why it cannot be ("" when it can).
    virtual std::string DefaultModule() const = 0;
    virtual Words DefaultModuleProblem() const = 0;
    // The clean-up's platform for the module at `modulePath`, whose PIN prompt is a
    // ConsolePinPrompt over `console` and `request`.
    virtual std::unique_ptr<TokenPlatform> MakePlatform(const std::string& modulePath, Console& console,
                                                        PinRequest& request) = 0;
    // The system's own words for the platform's last failure (a module that did not load).
    virtual Words LastErrorText(TokenPlatform& platform) const = 0;
};
