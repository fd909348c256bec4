/*
 * Answers registry calls from a set of full path strings and a map from handle to path. Opens,
 * enumerations and deletes turn the handle into a path and record the call before checking
 * anything, so refused calls show up in the record too. An injected failure is looked up before
 * the key's existence, so it also applies to a key that is absent. Both kinds of delete are
 * recorded separately and then share one removal routine.
 */
#include "FakeRegistry.h"

#include <cstring>

namespace repairtest {
namespace {

const char kInvalid[] = "<invalid>";

// Stands for the system's RegDeleteKeyExA; the fake never calls it.
LONG WINAPI ExtendedDeleteStandIn(HKEY, LPCSTR, REGSAM, DWORD) { return ERROR_CALL_NOT_IMPLEMENTED; }

// Matching is case-sensitive. Under "HKCU\Software", "HKCU\Software\Other" passes,
// "HKCU\Software2\A" fails because a '2' stands where the separator must be, and
// "HKCU\Software\A\B" fails on its second separator.
bool IsDirectChild(const std::string& key, const std::string& parent) {
    return key.size() > parent.size() + 1 && key.compare(0, parent.size(), parent) == 0 &&
           key[parent.size()] == '\\' && key.find('\\', parent.size() + 1) == std::string::npos;
}

}  // namespace

FakeRegistry::FakeRegistry(const std::vector<std::string>& paths, bool hasExtendedDelete)
    : hasExtendedDelete_(hasExtendedDelete) {
    keys.insert("HKCU");
    for (const std::string& path : paths) {
        // For "HKCU\Software\Other" the loop adds "HKCU" and "HKCU\Software"; the full path, which
        // ends in no separator, is added after it.
        for (size_t end = path.find('\\'); end != std::string::npos; end = path.find('\\', end + 1)) {
            keys.insert(path.substr(0, end));
        }
        keys.insert(path);
    }
}

std::string FakeRegistry::PathOf(HKEY key) const {
    // The predefined root works without being opened and has no entry in open_, so closing it
    // gives ERROR_INVALID_HANDLE.
    if (key == HKEY_CURRENT_USER) return "HKCU";
    const auto found = open_.find(key);
    return found == open_.end() ? kInvalid : found->second;
}

std::vector<std::string> FakeRegistry::SubKeysOf(const std::string& path) const {
    std::vector<std::string> names;  // in the set's order, as a registry lists them sorted
    for (const std::string& key : keys) {
        if (IsDirectChild(key, path)) names.push_back(key.substr(path.size() + 1));
    }
    return names;
}

void FakeRegistry::Record(const RegistryCall& call) {
    calls.push_back(call);
    // Runs before the call takes effect: the hook still sees the keys and open handles as they
    // were.
    if (onCall) onCall(call);
}

LONG FakeRegistry::OpenKey(HKEY parent, const char* subKey, REGSAM access, HKEY* result) {
    const std::string parentPath = PathOf(parent);
    const std::string path = parentPath + "\\" + subKey;
    Record({RegistryCall::kOpen, path, access, 0});
    if (parentPath == kInvalid) return ERROR_INVALID_HANDLE;
    if (openFailures.count(path)) return openFailures.at(path);
    if (!keys.count(path)) return ERROR_FILE_NOT_FOUND;
    *result = reinterpret_cast<HKEY>(nextHandle_++);
    // Opening one path twice gives two handles, each needing its own close.
    open_[*result] = path;
    return ERROR_SUCCESS;
}

LONG FakeRegistry::EnumKey(HKEY key, DWORD index, char* name, DWORD* nameSize, FILETIME*) {
    const std::string path = PathOf(key);
    Record({RegistryCall::kEnum, path, 0, *nameSize});
    if (path == kInvalid) return ERROR_INVALID_HANDLE;
    if (enumFailures.count(path)) return enumFailures.at(path);
    // Rebuilt on each call, so deleting a sub-key moves the later ones down an index.
    const std::vector<std::string> names = SubKeysOf(path);
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& found = names[index];
    // The NUL must fit as well: "Other" needs a size of 6, and with 5 the name and size stay
    // untouched.
    if (found.size() + 1 > *nameSize) return ERROR_MORE_DATA;
    std::memcpy(name, found.c_str(), found.size() + 1);
    *nameSize = static_cast<DWORD>(found.size());  // as the system does: the length without the NUL
    return ERROR_SUCCESS;
}

LONG FakeRegistry::CloseKey(HKEY key) {
    Record({RegistryCall::kClose, PathOf(key), 0, 0});
    return open_.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

RegDeleteKeyExAFunction FakeRegistry::LookUpExtendedDelete() {
    ++lookUps;
    return hasExtendedDelete_ ? &ExtendedDeleteStandIn : nullptr;
}

LONG FakeRegistry::DeleteKeyEx(RegDeleteKeyExAFunction deleteKeyEx, HKEY parent, const char* subKey, REGSAM view) {
    Record({RegistryCall::kDeleteEx, PathOf(parent) + "\\" + subKey, view, 0});
    // The pointer is only compared, so just the one from LookUpExtendedDelete is accepted.
    if (deleteKeyEx != &ExtendedDeleteStandIn) return ERROR_CALL_NOT_IMPLEMENTED;
    return Delete(parent, subKey);
}

LONG FakeRegistry::DeleteKey(HKEY parent, const char* subKey) {
    Record({RegistryCall::kDelete, PathOf(parent) + "\\" + subKey, 0, 0});
    return Delete(parent, subKey);
}

LONG FakeRegistry::Delete(HKEY parent, const char* subKey) {
    const std::string parentPath = PathOf(parent);
    const std::string path = parentPath + "\\" + subKey;
    if (parentPath == kInvalid) return ERROR_INVALID_HANDLE;
    if (deleteFailures.count(path)) return deleteFailures.at(path);
    if (!keys.count(path)) return ERROR_FILE_NOT_FOUND;
    // A tree therefore has to be deleted from its leaves upwards.
    if (!SubKeysOf(path).empty()) return ERROR_ACCESS_DENIED;  // as the system refuses it
    // Handles open on the key stay in open_ until closed.
    keys.erase(path);
    return ERROR_SUCCESS;
}

std::vector<RegistryCall> FakeRegistry::CallsOf(RegistryCall::Kind kind) const {
    std::vector<RegistryCall> found;
    for (const RegistryCall& call : calls) {
        if (call.kind == kind) found.push_back(call);
    }
    return found;
}

std::vector<std::string> FakeRegistry::OpenKeys() const {
    std::vector<std::string> paths;
    for (const auto& entry : open_) paths.push_back(entry.second);
    return paths;
}

std::vector<std::string> UnderSoftware(const std::vector<std::string>& paths) {
    std::vector<std::string> full;
    for (const std::string& path : paths) full.push_back("HKCU\\Software\\" + path);
    return full;
}

}  // namespace repairtest
