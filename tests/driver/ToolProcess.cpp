/*
 * Builds a child's environment and keeps one child process under a handle. EnvironmentBlock edits
 * a copy of the current variables and flattens it into the block that Start passes on. A non-null
 * process_ means a child is held, running or ended, so Start refuses another until Kill has closed
 * the handle and reset both fields. Waiting and killing go by the handle, the window search by the
 * process id.
 */
#include "ToolProcess.h"

#include <algorithm>
#include <cctype>

namespace driver {
namespace {

// Windows keeps variable names case-insensitively.
std::string Upper(std::string text) {
    // toupper is undefined for negative values, which bytes from 0x80 up become where char is
    // signed, hence the unsigned parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string NameOf(const std::string& entry) {
    // Entries such as "=C:=C:\..." keep their leading '='.
    const size_t equals = entry.find('=', 1);
    return entry.substr(0, equals);
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> entries;
    char* block = GetEnvironmentStringsA();
    // The block is a run of NUL-ended strings closed by an empty one. Each step skips the stored
    // entry and its NUL: 4 bytes for "A=1".
    for (const char* entry = block; entry && *entry; entry += entries.back().size() + 1) {
        entries.emplace_back(entry);
    }
    if (block) FreeEnvironmentStringsA(block);
    return entries;
}

}  // namespace

std::string EnvironmentBlock(const EnvironmentChanges& changes) {
    std::vector<std::string> entries = CurrentEnvironment();
    for (const auto& [name, value] : changes) {
        const std::string key = Upper(name);
        // Removing first makes a change replace a variable spelled in another case: "PATH" takes
        // out "Path=..." instead of leaving two entries.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string& entry) { return Upper(NameOf(entry)) == key; }),
                      entries.end());
        if (value) entries.push_back(name + "=" + *value);
    }
    std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return Upper(NameOf(a)) < Upper(NameOf(b));
    });
    std::string block;
    for (const std::string& entry : entries) block += entry + '\0';
    return block + '\0';
}

namespace {

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string file(path, length);
    return file.substr(0, file.find_last_of("\\/"));
}

}  // namespace

std::string BuildTreeFolder() { return ProgramFolder() + "\\.."; }

std::string PathWithFolderFirst(const std::string& folder) {
    char path[32768] = {};
    const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    // The call gives 0 for a missing PATH and the needed size when the buffer is too small; both
    // leave the folder alone.
    return length > 0 && length < sizeof path ? folder + ";" + path : folder;
}

std::string ToolProcess::DefaultExePath() { return BuildTreeFolder() + "\\Velkor.exe"; }

ToolProcess::~ToolProcess() { Kill(); }

bool ToolProcess::Start(const std::string& workingFolder, const EnvironmentChanges& environment,
                        const std::string& exePath) {
    if (process_) return false;
    std::string commandLine = "\"" + exePath + "\"";
    std::string block = EnvironmentBlock(environment);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // Flags of 0 leave out CREATE_UNICODE_ENVIRONMENT, so the block is read as ANSI.
    if (!CreateProcessA(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, &block[0],
                        workingFolder.c_str(), &startup, &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    return true;
}

HWND ToolProcess::WaitForMainWindow(DWORD timeoutMs) const {
    // Id 0 would match windows of every process, so without a child there is no search.
    return processId_ ? WaitForWindow(kMainWindowCaption, processId_, timeoutMs) : nullptr;
}

bool ToolProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const {
    if (!process_ || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
    if (exitCode) GetExitCodeProcess(process_, exitCode);
    return true;
}

bool ToolProcess::IsRunning() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

void ToolProcess::Kill() {
    if (!process_) return;
    if (IsRunning()) {
        // TerminateProcess returns before the process is gone, so the wait must follow.
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, kDefaultTimeoutMs);
    }
    CloseHandle(process_);
    process_ = nullptr;
    processId_ = 0;
}

}  // namespace driver
