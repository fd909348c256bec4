#include <unistd.h>

#include <cstdio>

#include "PlatformFiles.h"

namespace testtoken {

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

// rename replaces the target atomically within one file system.
bool MoveFileOver(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void DeleteFileAt(const std::string& path) { unlink(path.c_str()); }

}  // namespace testtoken
