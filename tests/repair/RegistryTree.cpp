/*
 * Builds, copies, deletes and compares key trees under HKEY_CURRENT_USER. Snapshot walks a tree
 * recursively into sorted text lines, Without filters such a list, and Changes compares two of
 * them, relying on that sorting. SavedSettingsKey uses the same copy and delete helpers to move
 * the settings key aside for its lifetime and then put it back.
 */
#include "RegistryTree.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace repairtest {

const char kSettingsKeyPath[] = "Software\\A.E.T. Europe B.V.";

namespace {

const char kSavedKeyPath[] = "Software\\Velkor repair tests\\saved settings";

// Closes a key handle when it goes out of scope.
class Key {
public:
    Key() = default;
    ~Key() {
        if (handle) RegCloseKey(handle);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Public so that the registry calls can fill it through its address; it stays null when an
    // open fails, and the destructor then closes nothing.
    HKEY handle = nullptr;
};

std::string Hex(const BYTE* data, DWORD size) {
    std::string text;
    // Two digits and the terminating null: the bytes 03 00 00 00 become "03000000".
    char digits[3];
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        text += digits;
    }
    return text;
}

void AddValues(HKEY key, const std::string& path, std::vector<std::string>& lines) {
    for (DWORD index = 0;; ++index) {
        char name[16384];
        // Both sizes are set anew in each round, because the call overwrites them with the lengths
        // it found.
        DWORD nameSize = sizeof name;
        BYTE data[65536];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) return;
        // A REG_DWORD (type 4) named Version with the value 3 gives "<path>\@Version=4:03000000".
        lines.push_back(path + "\\@" + std::string(name, nameSize) + "=" + std::to_string(type) + ":" +
                        Hex(data, dataSize));
    }
}

void AddTree(const std::string& path, std::vector<std::string>& lines) {
    Key key;
    // A key that is missing or cannot be read adds no lines, so the snapshot of a missing key is
    // empty.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.handle) != ERROR_SUCCESS) return;
    lines.push_back(path + "\\");
    AddValues(key.handle, path, lines);
    for (DWORD index = 0;; ++index) {
        // Key names have at most 255 characters, which leaves room for the null.
        char name[256];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key.handle, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return;
        }
        AddTree(path + "\\" + std::string(name, nameSize), lines);
    }
}

bool CopyTree(const std::string& from, const std::string& to) {
    Key source, target;
    // Each step runs only if the one before succeeded, so a missing source creates no target. A
    // failure during the copy can leave part of the tree in the target.
    return RegOpenKeyExA(HKEY_CURRENT_USER, from.c_str(), 0, KEY_READ, &source.handle) == ERROR_SUCCESS &&
           RegCreateKeyExA(HKEY_CURRENT_USER, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target.handle,
                           nullptr) == ERROR_SUCCESS &&
           RegCopyTreeA(source.handle, nullptr, target.handle) == ERROR_SUCCESS;
}

}  // namespace

bool CreateKeys(const std::vector<KeyToCreate>& keys) {
    for (const KeyToCreate& wanted : keys) {
        Key key;
        // Opens the key if it exists already, keeping the values it has. At a failure the keys
        // made so far stay.
        if (RegCreateKeyExA(HKEY_CURRENT_USER, wanted.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.handle,
                            nullptr) != ERROR_SUCCESS) {
            return false;
        }
        for (const RegistryValue& value : wanted.values) {
            // The size is that of `data` alone, so a REG_SZ value must bring its own terminating
            // null: "A1B2" takes 5 bytes.
            if (RegSetValueExA(key.handle, value.name.c_str(), 0, value.type,
                               reinterpret_cast<const BYTE*>(value.data.data()),
                               static_cast<DWORD>(value.data.size())) != ERROR_SUCCESS) {
                return false;
            }
        }
    }
    return true;
}

bool KeyExists(const std::string& path) {
    Key key;
    return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key.handle) == ERROR_SUCCESS;
}

// Given a sub-key, RegDeleteTreeA removes that key too.
void DeleteTree(const std::string& path) { RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str()); }

std::vector<std::string> Snapshot(const std::string& path) {
    std::vector<std::string> lines;
    AddTree(path, lines);
    // std::set_difference in Changes needs both its lists in this order; Without keeps it.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> Without(const std::vector<std::string>& snapshot, const std::string& path) {
    // With the closing backslash, "Software\Wine" drops its own line, its values and its sub-keys,
    // but not a neighbour such as "Software\Winery".
    const std::string prefix = path + "\\";
    std::vector<std::string> rest;
    for (const std::string& line : snapshot) {
        if (line.compare(0, prefix.size(), prefix) != 0) rest.push_back(line);
    }
    return rest;
}

std::vector<std::string> SoftwareSnapshot() { return Without(Snapshot("Software"), "Software\\Wine"); }

std::vector<std::string> Changes(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> gone, added, changes;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    // A changed value appears twice, as its old line with "- " and its new line with "+ ". All
    // lines gone come before those added.
    for (const std::string& line : gone) changes.push_back("- " + line);
    for (const std::string& line : added) changes.push_back("+ " + line);
    return changes;
}

SavedSettingsKey::SavedSettingsKey() {
    if (!KeyExists(kSettingsKeyPath)) return;
    saved_ = CopyTree(kSettingsKeyPath, kSavedKeyPath);
    if (saved_) DeleteTree(kSettingsKeyPath);
}

SavedSettingsKey::~SavedSettingsKey() {
    // The tests' key goes first because RegCopyTreeA merges into an existing key, and their values
    // would otherwise mix with the restored ones.
    DeleteTree(kSettingsKeyPath);
    // The saved copy is deleted only once it has been copied back in full.
    if (saved_ && CopyTree(kSavedKeyPath, kSettingsKeyPath)) DeleteTree("Software\\Velkor repair tests");
}

}  // namespace repairtest
