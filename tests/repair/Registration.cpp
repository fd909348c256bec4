/*
 * Lets a test have regsvr32.exe register a DLL and then learn what happened.
 * InstalledServiceProvider copies the DLL into the system folder, and RegistrationLog names a
 * temporary file in the environment, from which Read parses one Registration for each non-empty
 * line. The waits on the log poll that file, while the waits on child processes poll snapshots of
 * the system's process list. RepairTestLock is a named mutex that keeps test programs sharing this
 * machine state from running at once, so it has to be taken before the DLL is copied.
 */
#include "Registration.h"

#include <tlhelp32.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "ToolProcess.h"
#include "WindowDriver.h"

namespace repairtest {
namespace {

const char kLogVariable[] = "VELKOR_TEST_REGISTRATION_LOG";
const DWORD kLockTimeoutMs = 100000;

// "name=value" fields after the event, split at tabs.
Registration ParseLine(const std::string& line) {
    // The first field has no name. "register\tpid=12\tsettings=present" gives event "register",
    // processId 12 and settingsKeyPresent true; fields not in the line keep their defaults, and
    // unknown names are ignored.
    Registration registration;
    std::istringstream fields(line);
    std::getline(fields, registration.event, '\t');
    std::string field;
    while (std::getline(fields, field, '\t')) {
        // Only the first '=' splits, so "command=a=b" keeps the value "a=b". A field without one
        // is all name, with an empty value.
        const size_t equals = field.find('=');
        const std::string name = field.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : field.substr(equals + 1);
        if (name == "pid") registration.processId = std::stoul(value);
        if (name == "tid") registration.threadId = std::stoul(value);
        if (name == "settings") registration.settingsKeyPresent = value == "present";
        if (name == "cwd") registration.currentFolder = value;
        if (name == "command") registration.commandLine = value;
    }
    return registration;
}

}  // namespace

std::string SystemFolder() {
    char folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    // The call returns 0 on failure and the size it needs when the buffer is too small; both give
    // an empty string here.
    return std::string(folder, length < MAX_PATH ? length : 0);
}

std::string CurrentFolder() {
    char folder[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
    return std::string(folder, length < MAX_PATH ? length : 0);
}

namespace {

// The regsvr32.exe processes that `parentId` started and that still run.
std::vector<DWORD> RegistrarChildren(DWORD parentId) {
    std::vector<DWORD> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parentId && _stricmp(entry.szExeFile, "regsvr32.exe") == 0) {
            children.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return children;
}

}  // namespace

bool RegistrarChildRuns(DWORD parentId) { return !RegistrarChildren(parentId).empty(); }

bool RegistrarChildrenEnd(DWORD parentId, DWORD timeoutMs) {
    return driver::WaitUntil([parentId] {
        const std::vector<DWORD> children = RegistrarChildren(parentId);
        for (DWORD child : children) {
            for (HWND box : driver::VisibleWindowsOf(child)) driver::PressOk(box);
        }
        // The list was taken before the buttons were pressed, so a child that ends by the press is
        // only seen as gone at the next evaluation, with a new snapshot.
        return children.empty();
    }, timeoutMs);
}

// Created unowned, so that the program that creates the mutex and one that finds it existing both
// get it through the same wait.
RepairTestLock::RepairTestLock() : mutex_(CreateMutexA(nullptr, FALSE, "VelkorRepairTests")) {
    // An abandoned lock, from a test program that crashed, is ours all the same.
    const DWORD waited = mutex_ ? WaitForSingleObject(mutex_, kLockTimeoutMs) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

RepairTestLock::~RepairTestLock() {
    // A mutex belongs to the thread that waited for it, so the lock must be destroyed on the
    // thread that constructed it.
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
}

InstalledServiceProvider::InstalledServiceProvider() : target_(SystemFolder() + "\\aetsprov.dll") {
    const std::string built = driver::BuildTreeFolder() + "\\testsvc\\aetsprov.dll";
    // FALSE lets the copy replace a DLL that an earlier run left behind.
    installed_ = CopyFileA(built.c_str(), target_.c_str(), FALSE) != FALSE;
}

InstalledServiceProvider::~InstalledServiceProvider() {
    // A registrar that still has the DLL loaded may keep it from going for a moment.
    driver::WaitUntil([&] {
        // A file that is not there, for instance because the copy failed, also ends the wait.
        return DeleteFileA(target_.c_str()) || GetFileAttributesA(target_.c_str()) == INVALID_FILE_ATTRIBUTES;
    }, 10000);
}

RegistrationLog::RegistrationLog() {
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    char file[MAX_PATH] = {};
    GetTempFileNameA(folder, "vrg", 0, file);  // creates it, empty
    path_ = file;
    SetEnvironmentVariableA(kLogVariable, path_.c_str());
}

RegistrationLog::~RegistrationLog() {
    // This must come before the file is deleted, because the process ids to wait for are read from
    // it.
    WaitForRegistrarsToEnd();
    SetEnvironmentVariableA(kLogVariable, nullptr);
    DeleteFileA(path_.c_str());
}

std::vector<Registration> RegistrationLog::Read() const {
    std::vector<Registration> registrations;
    // Every call reads the file from its start. Binary mode leaves the '\r' of a line end in
    // place, hence its removal below.
    std::ifstream log(path_, std::ios::binary);
    std::string line;
    while (std::getline(log, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) registrations.push_back(ParseLine(line));
    }
    return registrations;
}

std::vector<Registration> RegistrationLog::WaitFor(size_t count, DWORD timeoutMs) const {
    std::vector<Registration> registrations;
    // At a timeout the result of the last read is returned, which may hold fewer than `count`
    // entries, so callers must check the size.
    driver::WaitUntil([&] {
        registrations = Read();
        return registrations.size() >= count;
    }, timeoutMs);
    return registrations;
}

void RegistrationLog::WaitForRegistrarsToEnd() const {
    for (const Registration& registration : Read()) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, registration.processId);
        if (!process) continue;  // already gone
        // The result is not looked at: after 10 seconds the loop moves on to the next registrar
        // even if this one still runs.
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
}

namespace {

// An ended process or thread stays openable by its id for as long as a handle holds it;
// a live one under the same id would be another, that took the id over.
bool StillHeld(HANDLE object, BOOL (WINAPI *exitCodeOf)(HANDLE, LPDWORD)) {
    if (!object) return false;
    DWORD exitCode = STILL_ACTIVE;
    exitCodeOf(object, &exitCode);
    CloseHandle(object);
    return exitCode != STILL_ACTIVE;
}

}  // namespace

bool RegistrationLog::EndedRegistrarStillHeld() const {
    for (const Registration& registration : Read()) {
        // Process and thread are asked separately because starting a process yields a handle of
        // each, and either may have been kept. A registrar that still runs counts as not held, so
        // wait for its end first.
        if (StillHeld(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, registration.processId),
                      &GetExitCodeProcess) ||
            StillHeld(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, registration.threadId), &GetExitCodeThread)) {
            return true;
        }
    }
    return false;
}

}  // namespace repairtest
