/*
 * Holds scoped helpers that undo their effect when destroyed: a temporary file is deleted, a
 * variable put back, a library released. They are meant to be nested, with the module declared
 * after the variables and files it uses, so that it is unloaded first.
 */
#include "LoadedModule.h"

#include <atomic>

namespace testtoken_tests {

TempPath::TempPath(const std::string& kind) {
    static std::atomic<unsigned> counter{0};
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(MAX_PATH, folder);
    path_ = std::string(folder, length) + "velkor-testtoken-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter) + "." + kind;
    // Only the name is made here. A leftover of an earlier process with the same id is removed, so
    // the file does not exist at the start.
    DeleteFileA(path_.c_str());
}

TempPath::~TempPath() { DeleteFileA(path_.c_str()); }

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    char old[4096];
    DWORD length = GetEnvironmentVariableA(name, old, sizeof old);
    // An unset or empty variable returns length 0 and counts as having no old value, so the
    // destructor removes it.
    hadOld_ = length > 0 && length < sizeof old;
    if (hadOld_) old_.assign(old, length);
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironmentVariableA(name_.c_str(), hadOld_ ? old_.c_str() : nullptr); }

std::string BuiltModulePath() {
    char exe[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string folder(exe, length);
    // Keeps the trailing separator, which the relative path is appended to.
    folder.resize(folder.find_last_of("\\/") + 1);
    std::string relative = folder + "..\\testtoken\\AETPKSS1.dll";
    char full[MAX_PATH];
    DWORD fullLength = GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    return fullLength > 0 && fullLength < MAX_PATH ? std::string(full, fullLength) : relative;
}

LoadedModule::LoadedModule(const std::string& path) : module_(LoadLibraryA(path.c_str())) {}

LoadedModule::~LoadedModule() {
    if (module_ != nullptr) FreeLibrary(module_);
}

FARPROC LoadedModule::Export(const char* name) const {
    return module_ != nullptr ? GetProcAddress(module_, name) : nullptr;
}

CK_RV LoadedModule::GetFunctionList(CK_FUNCTION_LIST** list) const {
    auto entry = reinterpret_cast<CK_C_GetFunctionList>(reinterpret_cast<void*>(Export("C_GetFunctionList")));
    // A module that failed to load and a missing export both end here as CKR_FUNCTION_FAILED, so
    // callers may skip the Loaded check.
    return entry != nullptr ? entry(list) : CKR_FUNCTION_FAILED;
}

}  // namespace testtoken_tests
