#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "ModuleFiles.h"

namespace testtoken {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return descriptor_; }
    bool Valid() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
}

// This library's own folder, whatever name the process loaded it by.
std::string ModuleFolder() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr) return std::string();
    const std::string path = info.dli_fname;
    return path.substr(0, path.find_last_of('/') + 1);
}

}  // namespace

std::string TokenFilePath() {
    std::string path = Environment("AETPKSS1_TOKEN");
    return path.empty() ? ModuleFolder() + "AETPKSS1.token" : path;
}

void AppendToCallLog(const std::string& line) {
    std::string path = Environment("AETPKSS1_LOG");
    if (path.empty()) return;
    // Opened per line so that the log is complete whenever the process stops; one write
    // per line, so that lines of two processes never interleave.
    FileDescriptor file(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!file.Valid()) return;
    const std::string text = line + "\n";
    if (write(file.Get(), text.data(), text.size()) < 0) return;  // a lost log line fails no call
}

}  // namespace testtoken

// The call log's first and last lines: the library's own loading and unloading (dlopen and
// the dlclose that unloads it, or the end of the process).
__attribute__((constructor)) static void LogLoad() { testtoken::AppendToCallLog("load"); }
__attribute__((destructor)) static void LogUnload() { testtoken::AppendToCallLog("unload"); }
