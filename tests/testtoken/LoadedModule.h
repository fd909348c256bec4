// What the module tests need around the DLL: temporary files, environment variables that
// are put back, and AETPKSS1.dll loaded by its full path.
#pragma once
#include <windows.h>

#include <string>

#include "token/Cryptoki.h"

namespace testtoken_tests {

// A fresh name in the temp folder; the file, if any, is deleted at the end.
class TempPath {
public:
    explicit TempPath(const std::string& kind);
    ~TempPath();
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;
    const std::string& Get() const { return path_; }

private:
    std::string path_;
};

// Sets an environment variable (or clears it for an empty value) until the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

// The tree's AETPKSS1.dll: <test exe folder>\..\testtoken\AETPKSS1.dll.
std::string BuiltModulePath();

class LoadedModule {
public:
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool Loaded() const { return module_ != nullptr; }
    FARPROC Export(const char* name) const;
    CK_RV GetFunctionList(CK_FUNCTION_LIST** list) const;

private:
    HMODULE module_;
};

}  // namespace testtoken_tests
