/*
 * Gives the module its Windows file and process helpers: environment lookup, its own folder,
 * appending a line, sending a signal. A failed lookup comes back as an empty string and a failed
 * append is dropped, so callers see no error from either. DllMain adds a line to the call log when
 * the library is attached and detached.
 */
#include <windows.h>

#include <csignal>

#include "ModuleFiles.h"

namespace testtoken {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return handle_; }
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

}  // namespace

std::string EnvironmentValue(const char* name) {
    // Without a buffer the size counts the ending null, on success the length does not: "abc"
    // gives 4, then 3. A value that grew in between comes back empty.
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) return std::string();
    std::string value(size, '\0');
    DWORD length = GetEnvironmentVariableA(name, &value[0], size);
    value.resize(length < size ? length : 0);
    return value;
}

std::string ThisModuleFolder() {
    HMODULE module = nullptr;
    // An address inside this module finds its own handle, not the program's. The unchanged count
    // means no FreeLibrary is due.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ThisModuleFolder), &module)) {
        return std::string();
    }
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    std::string folder(path, length);
    // Keeps the trailing separator, so a file name can be appended directly.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

void AppendLineToFile(const std::string& path, const std::string& line) {
    // Append access without general write access puts each write at the current end of the file.
    FileHandle file(CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return;
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void SendSignalToProcess(int signal) {
    if (signal == SIGINT || signal == SIGBREAK) {
        GenerateConsoleCtrlEvent(signal == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0);
    } else {
        raise(signal);
    }
}

void UnblockInterruptSignals() {}

}  // namespace testtoken

// The call log's first and last lines: the library's own loading and unloading.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) testtoken::AppendToCallLog("load");
    if (reason == DLL_PROCESS_DETACH) testtoken::AppendToCallLog("unload");
    return TRUE;
}
