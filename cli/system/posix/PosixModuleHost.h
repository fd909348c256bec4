// velkor-clean's module on Linux and other POSIX systems: the path given, or p11-kit's proxy
// wherever the system's loader finds it; the POSIX platform with the console's PIN prompt.
#pragma once
#include <string>
#include <utility>

#include "cli/system/ModuleHost.h"

class PosixModuleHost : public ModuleHost {
public:
    // `defaultModule`: a path, or a file name that the loader looks for.
    explicit PosixModuleHost(std::string defaultModule) : defaultModule_(std::move(defaultModule)) {}

    std::string DefaultModule() const override { return defaultModule_; }
    Words DefaultModuleProblem() const override;
    std::unique_ptr<TokenPlatform> MakePlatform(const std::string& modulePath, Console& console,
                                                PinRequest& request) override;
    Words LastErrorText(TokenPlatform& platform) const override;

private:
    std::string defaultModule_;
};
