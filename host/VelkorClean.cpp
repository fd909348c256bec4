// velkor-clean: the token clean-up on the command line (see velkor-clean.1).
#include <cstdio>
#include <string>

#include "host/CleanCommand.h"
#include "host/Options.h"

// Help and version are answered before RunCleanCommand, so neither loads a module or needs a
// token; help wins when both are set. A parse error ends with kExitUsage, and otherwise the
// command's result is the exit status.
int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "velkor-clean: %s\nTry 'velkor-clean --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(HelpText(VELKOR_DEFAULT_MODULE).c_str(), stdout);
        return kExitDone;
    }
    if (options.version) {
        std::printf("velkor-clean %s\n", VELKOR_VERSION);
        return kExitDone;
    }
    return RunCleanCommand(options, VELKOR_DEFAULT_MODULE);
}
