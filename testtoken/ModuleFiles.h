// The two files the module works with, both named by the environment so that a test or a
// demo can point the module at them: the token file and the call log. One source file per
// platform (ModuleFilesWin32.cpp, ModuleFilesPosix.cpp), which also logs the library's
// loading and unloading.
#pragma once
#include <string>

namespace testtoken {

// AETPKSS1_TOKEN, else AETPKSS1.token beside the DLL.
std::string TokenFilePath();

// Appends one line to the file named by AETPKSS1_LOG; nothing when it is unset.
void AppendToCallLog(const std::string& line);

}  // namespace testtoken
