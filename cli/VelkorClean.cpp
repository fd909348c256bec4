// velkor-clean: the token clean-up on the command line (see velkor-clean.1).
#include <string>
#include <vector>

#include "cli/args/Options.h"
#include "cli/lang/Catalogue.h"
#include "cli/lang/Words.h"
#include "cli/run/CleanCommand.h"
#include "cli/system/CommandSystem.h"

int main(int argc, char** argv) {
    OpenCatalogue();
    const std::unique_ptr<CommandSystem> system = MakeCommandSystem();
    const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());

    Options options;
    std::string error;
    if (!ParseOptions(static_cast<int>(pointers.size()), pointers.data(), options, error)) {
        system->Write(Stream::kErr, "velkor-clean: " + error + "\n" + Tr("Try 'velkor-clean --help'.").Shown() + "\n");
        return kExitUsage;
    }
    if (options.help) {
        system->Write(Stream::kOut, HelpText(system->DefaultModule()));
        return kExitDone;
    }
    if (options.version) {
        system->Write(Stream::kOut, std::string("velkor-clean ") + VELKOR_VERSION + "\n");
        return kExitDone;
    }
    return RunCleanCommand(options, *system);
}
