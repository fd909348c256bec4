// The real registry (Wine's) for the repair tests: building key trees with values under
// HKEY_CURRENT_USER, and a snapshot of a tree to compare before and after.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace repairtest {

// "Software\\A.E.T. Europe B.V.", under HKEY_CURRENT_USER.
extern const char kSettingsKeyPath[];

struct RegistryValue {
    std::string name;  // empty: the key's default value
    DWORD type;
    std::string data;
};

struct KeyToCreate {
    std::string path;  // under HKEY_CURRENT_USER
    std::vector<RegistryValue> values;
};

// Creates every key (with the keys on its path) and sets its values.
bool CreateKeys(const std::vector<KeyToCreate>& keys);
bool KeyExists(const std::string& path);
// Deletes the key with its tree, if it is there.
void DeleteTree(const std::string& path);

// Every key and value under `path`, one line each, sorted:
//   "<key path>\\"  and  "<key path>\\@<value name>=<type>:<data in hex>".
std::vector<std::string> Snapshot(const std::string& path);
// `snapshot` without the lines of the key at `path` and its tree.
std::vector<std::string> Without(const std::vector<std::string>& snapshot, const std::string& path);

// Snapshot("Software") without Wine's own settings, which Wine itself writes as programs
// run (e.g. "Temporary System Parameters" at a first mouse click).
std::vector<std::string> SoftwareSnapshot();

// What changed from `before` to `after`: "- <line>" for each line gone, "+ <line>" for each
// line added.
std::vector<std::string> Changes(const std::vector<std::string>& before, const std::vector<std::string>& after);

// Moves a settings key that exists before a test aside and puts it back afterwards, so
// that the tests may create and delete their own.
class SavedSettingsKey {
public:
    SavedSettingsKey();
    ~SavedSettingsKey();
    SavedSettingsKey(const SavedSettingsKey&) = delete;
    SavedSettingsKey& operator=(const SavedSettingsKey&) = delete;

private:
    bool saved_ = false;
};

}  // namespace repairtest
