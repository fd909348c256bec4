// velkor-clean.exe's module: the path given, or the vendor's "AETPKSS1.dll" under the DLL
// rules, as the dialog loads it; the clean-up's Windows platform with the console's PIN prompt.
#pragma once
#include "cli/system/ModuleHost.h"

class WinModuleHost : public ModuleHost {
public:
    std::string DefaultModule() const override;
    // The vendor's module is looked for as the dialog looks for it, when it is loaded.
    Words DefaultModuleProblem() const override { return Words(); }
    std::unique_ptr<TokenPlatform> MakePlatform(const std::string& modulePath, Console& console,
                                                PinRequest& request) override;
    Words LastErrorText(TokenPlatform& platform) const override;
};
