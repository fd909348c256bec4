// An in-memory registry behind the repair's seam: a set of key paths, handles it hands out
// and checks, every call recorded, and failures injected per key path.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "repair/RegistryApi.h"

namespace repairtest {

// Key paths are full: "HKCU", "HKCU\\Software", "HKCU\\Software\\A.E.T. Europe B.V.", ...
// A call on a handle the fake does not know names the key "<invalid>".
struct RegistryCall {
    enum Kind { kOpen, kEnum, kClose, kDeleteEx, kDelete } kind;
    std::string path;   // open and deletes: the parent's path + "\\" + the sub-key; else the key's
    REGSAM access = 0;  // open: the access asked for; extended delete: the view
    DWORD nameSize = 0; // enumeration: the name size passed in
};

class FakeRegistry : public RegistryApi {
public:
    // `keys` are created with every key on their paths.
    explicit FakeRegistry(const std::vector<std::string>& keys, bool hasExtendedDelete = true);

    LONG OpenKey(HKEY parent, const char* subKey, REGSAM access, HKEY* result) override;
    LONG EnumKey(HKEY key, DWORD index, char* name, DWORD* nameSize, FILETIME* lastWrite) override;
    LONG CloseKey(HKEY key) override;
    RegDeleteKeyExAFunction LookUpExtendedDelete() override;
    LONG DeleteKeyEx(RegDeleteKeyExAFunction deleteKeyEx, HKEY parent, const char* subKey, REGSAM view) override;
    LONG DeleteKey(HKEY parent, const char* subKey) override;

    // What an open, an enumeration or a delete of the key at a path returns instead.
    std::map<std::string, LONG> openFailures, enumFailures, deleteFailures;

    std::set<std::string> keys;
    std::vector<RegistryCall> calls;
    // Called with each call as it is made, e.g. to see what else is happening by then.
    std::function<void(const RegistryCall&)> onCall;
    int lookUps = 0;

    std::vector<RegistryCall> CallsOf(RegistryCall::Kind kind) const;
    // The paths of the keys still open.
    std::vector<std::string> OpenKeys() const;

private:
    std::string PathOf(HKEY key) const;
    std::vector<std::string> SubKeysOf(const std::string& path) const;
    LONG Delete(HKEY parent, const char* subKey);
    void Record(const RegistryCall& call);

    bool hasExtendedDelete_;
    std::map<HKEY, std::string> open_;
    UINT_PTR nextHandle_ = 0x1000;
};

// The keys of `paths`, each with "HKCU\\Software\\" in front.
std::vector<std::string> UnderSoftware(const std::vector<std::string>& paths);

}  // namespace repairtest
