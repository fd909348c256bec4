#include "cli/system/posix/PosixModuleHost.h"

#include <dlfcn.h>

#include <new>

#include "cli/system/ConsolePinPrompt.h"
#include "token/posix/PosixTokenPlatform.h"

namespace {

// The POSIX platform with velkor-clean's PIN prompt.
class CommandTokenPlatform : public PosixTokenPlatform {
public:
    CommandTokenPlatform(Console& console, std::string modulePath, PinRequest& request)
        : PosixTokenPlatform(std::move(modulePath)), console_(console), request_(request) {}
    std::unique_ptr<PinPrompt> CreatePinPrompt() override {
        return std::unique_ptr<PinPrompt>(new (std::nothrow) ConsolePinPrompt(console_, request_));
    }

private:
    Console& console_;
    PinRequest& request_;
};

}  // namespace

Words PosixModuleHost::DefaultModuleProblem() const {
    void* module = dlopen(defaultModule_.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module != nullptr) {
        dlclose(module);
        return Words();
    }
    return Tr("no --module given, and p11-kit's proxy module %s is not installed where the system's loader finds "
              "it (Debian package p11-kit-modules); name a PKCS#11 module with --module PATH",
              {defaultModule_});
}

std::unique_ptr<TokenPlatform> PosixModuleHost::MakePlatform(const std::string& modulePath, Console& console,
                                                             PinRequest& request) {
    return std::unique_ptr<TokenPlatform>(new CommandTokenPlatform(console, modulePath, request));
}

Words PosixModuleHost::LastErrorText(TokenPlatform& platform) const {
    // This host made the platform.
    return static_cast<PosixTokenPlatform&>(platform).LastErrorText();
}
