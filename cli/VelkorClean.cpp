// velkor-clean: the token clean-up on the command line (see velkor-clean.1).
#include <string>
#include <vector>

#include "cli/args/Options.h"
#include "cli/lang/Catalogue.h"
#include "cli/lang/Words.h"
#include "cli/report/TextReport.h"
#include "cli/run/CleanCommand.h"
#include "cli/system/CommandSystem.h"

// Settles usage errors, help and version here and hands every other call to RunCleanCommand. Exits
// made here go through TellFailedWrites, which gets the exit code the call has earned.
int main(int argc, char** argv) {
    OpenCatalogue();
    const CommandSystem system = MakeCommandSystem();
    Console& console = *system.console;
    const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    // The pointers borrow from `arguments`, so that vector must stay alive and unchanged until
    // ParseOptions has returned.
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());

    Options options;
    std::string error;
    if (!ParseOptions(static_cast<int>(pointers.size()), pointers.data(), options, error)) {
        console.Write(Stream::kErr, "velkor-clean: " + error + "\n" + Tr("Try 'velkor-clean --help'.").Shown() + "\n");
        return TellFailedWrites(console, kExitUsage);
    }
    // Help is asked about before version, so a command line with both prints the help alone.
    if (options.help) {
        console.Write(Stream::kOut, HelpText(system.modules->DefaultModule()));
        return TellFailedWrites(console, kExitDone);
    }
    if (options.version) {
        console.Write(Stream::kOut, std::string("velkor-clean ") + VELKOR_VERSION + "\n");
        return TellFailedWrites(console, kExitDone);
    }
    return RunCleanCommand(options, system);
}
