// What velkor-clean needs that each system does its own way, as three seams: the terminal
// or console it talks through, the module and its platform, and the certificate store
// beside the token where there is one. One MakeCommandSystem per system:
// cli/system/posix/PosixCommandSystem.cpp and cli/system/win32/WinCommandSystem.cpp.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "cli/system/Console.h"
#include "cli/system/ModuleHost.h"
#include "cli/system/WindowsStore.h"

struct CommandSystem {
    std::unique_ptr<Console> console;
    std::unique_ptr<ModuleHost> modules;
    std::unique_ptr<WindowsStore> store;  // none on a system without a certificate store beside the token
};

// The system this program runs on.
CommandSystem MakeCommandSystem();

// The program's arguments in UTF-8, as labels and paths are compared and shown.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
