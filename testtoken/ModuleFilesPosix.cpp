#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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

}  // namespace

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
}

std::string ThisModuleFolder() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ThisModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    const std::string path = info.dli_fname;
    return path.substr(0, path.find_last_of('/') + 1);
}

void AppendLineToFile(const std::string& path, const std::string& line) {
    FileDescriptor file(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!file.Valid()) return;
    const std::string text = line + "\n";
    if (write(file.Get(), text.data(), text.size()) < 0) return;  // a lost log line fails no call
}

void SendSignalToProcess(int signal) { kill(getpid(), signal); }

void UnblockInterruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}  // namespace testtoken

// The call log's first and last lines: the library's own loading and unloading (dlopen and
// the dlclose that unloads it, or the end of the process).
__attribute__((constructor)) static void LogLoad() { testtoken::AppendToCallLog("load"); }
__attribute__((destructor)) static void LogUnload() { testtoken::AppendToCallLog("unload"); }
