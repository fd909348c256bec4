// One run of velkor-clean once its options are read: the module, the token, the PIN, the
// plan, the question, the destroys. Everything a person reads goes to stdout, every error
// to stderr.
#pragma once
#include <string>

#include "cli/args/Options.h"
#include "cli/system/CommandSystem.h"

// The exit status (kExit...). The system's default module is used when options.module is empty.
int RunCleanCommand(const Options& options, const CommandSystem& system);
