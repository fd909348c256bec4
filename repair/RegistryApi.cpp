/*
 * Passes registry calls on to the Windows ANSI functions and returns their codes unchanged. The
 * one stateless object behind SystemRegistry is made on first use. RegDeleteKeyExA is reached only
 * through a pointer looked up at run time, which the caller hands back to DeleteKeyEx.
 */
#include "repair/RegistryApi.h"

namespace {

class Win32Registry : public RegistryApi {
public:
    LONG OpenKey(HKEY parent, const char* subKey, REGSAM access, HKEY* result) override {
        return RegOpenKeyExA(parent, subKey, 0, access, result);
    }
    LONG EnumKey(HKEY key, DWORD index, char* name, DWORD* nameSize, FILETIME* lastWrite) override {
        return RegEnumKeyExA(key, index, name, nameSize, nullptr, nullptr, nullptr, lastWrite);
    }
    LONG CloseKey(HKEY key) override { return RegCloseKey(key); }
    RegDeleteKeyExAFunction LookUpExtendedDelete() override {
        // Looked up only: a system that lacks the function must still run.
        HMODULE advapi = GetModuleHandleA("Advapi32.dll");
        // Null tells the caller to use DeleteKey, which takes no registry view.
        if (advapi == nullptr) return nullptr;
        return reinterpret_cast<RegDeleteKeyExAFunction>(
            reinterpret_cast<void*>(GetProcAddress(advapi, "RegDeleteKeyExA")));
    }
    LONG DeleteKeyEx(RegDeleteKeyExAFunction deleteKeyEx, HKEY parent, const char* subKey, REGSAM view) override {
        // The last argument is reserved and must be zero.
        return deleteKeyEx(parent, subKey, view, 0);
    }
    LONG DeleteKey(HKEY parent, const char* subKey) override { return RegDeleteKeyA(parent, subKey); }
};

}  // namespace

RegistryApi& SystemRegistry() {
    static Win32Registry registry;
    return registry;
}
