/*
 * Hands each start straight to CreateProcessA, through one stateless object made on the first
 * SystemProcesses call and shared by its callers.
 */
#include "repair/ProcessApi.h"

namespace {

class Win32Processes : public ProcessApi {
public:
    BOOL StartProcess(char* commandLine, STARTUPINFOA* startup, PROCESS_INFORMATION* process) override {
        return ::CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, startup, process);
    }
};

}  // namespace

ProcessApi& SystemProcesses() {
    static Win32Processes processes;
    return processes;
}
