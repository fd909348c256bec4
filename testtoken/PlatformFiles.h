// The few file operations the token file needs that each system names its own way: one
// source file per platform (PlatformFilesWin32.cpp, PlatformFilesPosix.cpp), chosen in CMake.
#pragma once
#include <string>

namespace testtoken {

// Tells the temporary files of two processes apart.
unsigned long CurrentProcessId();

// Moves `from` over `to` in one step, replacing it: a reader sees the old file or the new one.
bool MoveFileOver(const std::string& from, const std::string& to);

void DeleteFileAt(const std::string& path);

}  // namespace testtoken
