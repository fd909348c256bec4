// velkor-clean's system on Linux and other POSIX systems: its console, p11-kit's proxy as the
// module when none is named, and no certificate store beside the token.
#include "cli/system/CommandSystem.h"

#include "cli/system/posix/PosixConsole.h"
#include "cli/system/posix/PosixModuleHost.h"

namespace {

// Debian's convention: p11-kit's proxy stands for every module registered with p11-kit.
// Found as the loader finds libraries, so that it is wherever the system installed it.
const char kProxyModule[] = "p11-kit-proxy.so";

}  // namespace

CommandSystem MakeCommandSystem() {
    return CommandSystem{std::unique_ptr<Console>(new PosixConsole()),
                         std::unique_ptr<ModuleHost>(new PosixModuleHost(kProxyModule)), nullptr};
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }
