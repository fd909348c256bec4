// The start of a child process, behind a thin seam so that tests can see what the process
// looked like at the moment of the start (its DLL search) without starting anything.
#pragma once
#include <windows.h>

class ProcessApi {
public:
    virtual ~ProcessApi() = default;
    // CreateProcessA with no application name, no security attributes, no inheritance,
    // flags 0, and the caller's environment and current folder.
    virtual BOOL StartProcess(char* commandLine, STARTUPINFOA* startup, PROCESS_INFORMATION* process) = 0;
};

// The system's own process creation.
ProcessApi& SystemProcesses();
