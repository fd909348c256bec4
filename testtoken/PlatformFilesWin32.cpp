/*
 * Implements the platform calls with the ANSI Win32 functions.
 */
#include <windows.h>

#include "PlatformFiles.h"

namespace testtoken {

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

bool MoveFileOver(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails once the target exists.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

void DeleteFileAt(const std::string& path) { DeleteFileA(path.c_str()); }

}  // namespace testtoken
