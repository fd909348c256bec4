// Runs the built tool, Velkor.exe, as a process of its own for end-to-end tests: its own
// working folder and environment, its main window found in that process, and the process
// killed when the object goes while it still runs.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WindowDriver.h"

namespace driver {

// "Orvan银行HalvexKey修复工具" in code page 936.
constexpr const char kMainWindowCaption[] =
    "Orvan\xd2\xf8\xd0\xd0HalvexKey\xd0\xde\xb8\xb4\xb9\xa4\xbe\xdf";

// Variables to set in the child's environment, on top of the test program's own;
// std::nullopt removes the variable.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The test program's environment with `changes` applied, as a CreateProcess block (ANSI):
// sorted by name, each "NAME=value" ended by a NUL, the whole ended by another.
std::string EnvironmentBlock(const EnvironmentChanges& changes);

// The folder of the build tree: the test program's folder's parent.
std::string BuildTreeFolder();
// `folder` followed by the test program's PATH, for the child's PATH.
std::string PathWithFolderFirst(const std::string& folder);

class ToolProcess {
public:
    ToolProcess() = default;
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // <test program's folder>\..\Velkor.exe
    static std::string DefaultExePath();

    // Starts `exePath` (default: DefaultExePath()) in `workingFolder`. False when the
    // process cannot be created or one already runs under this object.
    bool Start(const std::string& workingFolder, const EnvironmentChanges& environment = {},
               const std::string& exePath = DefaultExePath());

    // The process's visible top-level window with the main caption, or nullptr.
    HWND WaitForMainWindow(DWORD timeoutMs = kDefaultTimeoutMs) const;
    // True once the process has ended within the timeout; its exit code in `exitCode`.
    bool WaitForExit(DWORD timeoutMs = kDefaultTimeoutMs, DWORD* exitCode = nullptr) const;
    bool IsRunning() const;
    // Ends the process if it runs and waits for it to go.
    void Kill();

    DWORD ProcessId() const { return processId_; }
    HANDLE Handle() const { return process_; }

private:
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
};

}  // namespace driver
