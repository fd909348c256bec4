// The re-registration as the tests see it: our aetsprov.dll (testsvc/) installed in the
// system folder, where the system's regsvr32 finds it, and the log its DllRegisterServer
// appends to, named by VELKOR_TEST_REGISTRATION_LOG in the environment the child inherits.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace repairtest {

// One line of the log.
struct Registration {
    std::string event;     // "register" or "unregister"
    DWORD processId = 0;
    DWORD threadId = 0;  // the registrar's first thread
    bool settingsKeyPresent = false;  // HKCU\Software\A.E.T. Europe B.V. when it ran
    std::string currentFolder;
    std::string commandLine;
};

// The system folder, as GetSystemDirectoryA gives it.
std::string SystemFolder();
// The current folder of this process.
std::string CurrentFolder();

// Whether a regsvr32.exe started by the process `parentId` runs now.
bool RegistrarChildRuns(DWORD parentId = GetCurrentProcessId());
// Waits until no regsvr32.exe started by `parentId` runs, closing with OK each message box
// that one shows: Windows' regsvr32, and Wine 10's, report the outcome in a box and run
// until its user closes it (Wine 8's prints it and ends at once).
bool RegistrarChildrenEnd(DWORD parentId = GetCurrentProcessId(), DWORD timeoutMs = 20000);

// Tests that use the settings key or the system folder's aetsprov.dll run one at a time,
// also when CTest runs several test programs side by side in the tree's Wine prefix.
class RepairTestLock {
public:
    RepairTestLock();
    ~RepairTestLock();
    RepairTestLock(const RepairTestLock&) = delete;
    RepairTestLock& operator=(const RepairTestLock&) = delete;
    bool Held() const { return held_; }

private:
    HANDLE mutex_;
    bool held_ = false;
};

// Copies the tree's testsvc\aetsprov.dll into the system folder; removes it again once
// the registrations it made have ended.
class InstalledServiceProvider {
public:
    InstalledServiceProvider();
    ~InstalledServiceProvider();
    InstalledServiceProvider(const InstalledServiceProvider&) = delete;
    InstalledServiceProvider& operator=(const InstalledServiceProvider&) = delete;
    bool Installed() const { return installed_; }

private:
    std::string target_;
    bool installed_ = false;
};

// A fresh log file named in this process's environment (so every child started with it
// inherits the name); the variable and the file go afterwards.
class RegistrationLog {
public:
    RegistrationLog();
    ~RegistrationLog();
    RegistrationLog(const RegistrationLog&) = delete;
    RegistrationLog& operator=(const RegistrationLog&) = delete;

    const std::string& Path() const { return path_; }
    std::vector<Registration> Read() const;
    // Waits until the log holds at least `count` lines; returns them.
    std::vector<Registration> WaitFor(size_t count, DWORD timeoutMs = 20000) const;
    // Waits for the processes of the recorded registrations to end.
    void WaitForRegistrarsToEnd() const;
    // True while an ended registrar's process or first thread can still be opened: someone
    // still holds a handle of it, as its starter would if it kept the handles.
    bool EndedRegistrarStillHeld() const;

private:
    std::string path_;
};

}  // namespace repairtest
