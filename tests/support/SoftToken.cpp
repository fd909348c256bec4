#include "tests/support/SoftToken.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "tests/support/CertBuilder.h"

namespace testsupport {
namespace {

std::string Environment(const char* name) {
    char value[32768];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // When the buffer is too small the call returns the size it needs, which is not below sizeof
    // value, so that case gives an empty string just as an unset variable does.
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

std::string NewTempFolder() {
    static std::atomic<unsigned> counter{0};
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id keeps parallel test programs apart, the counter keeps folders within one
    // program apart.
    const std::string folder = std::string(temp) + "velkor-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(counter++);
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

void RemoveFolder(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            // A backup that a test's run wrote is a folder of its own in the token's.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(folder + "\\" + name);
            } else {
                DeleteFileA((folder + "\\" + name).c_str());
            }
        } while (FindNextFileA(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/"));
}

std::string SoftTokenModuleFolder() { return ProgramFolder() + "\\..\\testtoken"; }

SoftToken::SoftToken()
    : folder_(NewTempFolder()),
      tokenPath_(folder_ + "\\token.txt"),
      logPath_(folder_ + "\\calls.log"),
      savedPath_(Environment("PATH")) {
    SetEnvironmentVariableA("AETPKSS1_TOKEN", tokenPath_.c_str());
    SetEnvironmentVariableA("AETPKSS1_LOG", logPath_.c_str());
    // Our folder goes in front of the old PATH, so it wins over another folder there that holds a
    // module of the same name.
    SetEnvironmentVariableA("PATH", (SoftTokenModuleFolder() + ";" + savedPath_).c_str());
}

SoftToken::~SoftToken() {
    SetEnvironmentVariableA("PATH", savedPath_.c_str());
    SetEnvironmentVariableA("AETPKSS1_TOKEN", nullptr);
    SetEnvironmentVariableA("AETPKSS1_LOG", nullptr);
    RemoveFolder(folder_);
}

// Affects later loads only: a module that is already loaded stays so.
void SoftToken::HideModule() const { SetEnvironmentVariableA("PATH", savedPath_.c_str()); }

void SoftToken::Write(const testtoken::TokenFile& file) const { testtoken::SaveTokenFile(tokenPath_, file); }

testtoken::TokenFile SoftToken::Read() const {
    testtoken::TokenFile file;
    std::string error;
    testtoken::LoadTokenFile(tokenPath_, file, error);
    return file;
}

std::vector<CK_OBJECT_HANDLE> SoftToken::RemainingHandles() const {
    std::vector<CK_OBJECT_HANDLE> handles;
    for (const testtoken::Object& object : Read().objects) handles.push_back(object.handle);
    // Sorted, so that a comparison does not depend on the order in the file.
    std::sort(handles.begin(), handles.end());
    return handles;
}

std::vector<std::string> SoftToken::CallLog() const { return testtoken::ReadCallLog(logPath_); }

std::vector<std::string> SoftToken::CalledFunctions() const {
    std::vector<std::string> names;
    // A line without a space, such as "load", makes find return npos, and substr then keeps the
    // whole line.
    for (const std::string& line : CallLog()) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

testtoken::Slot UsableSlot(CK_SLOT_ID id, const std::string& pin) {
    testtoken::Slot slot;
    slot.id = id;
    slot.label = "Orvan Bank Token";
    slot.pin = pin;
    return slot;
}

testtoken::Object Certificate(CK_OBJECT_HANDLE handle, const std::string& commonName, const std::string& notAfter,
                              const std::vector<unsigned char>& id) {
    testtoken::Object object;
    object.handle = handle;
    object.objectClass = CKO_CERTIFICATE;
    object.id = id;
    object.label = commonName;
    // The handle doubles as the serial number, so certificates with different handles differ even
    // when their names and dates agree.
    object.value = CertificateFor(commonName, notAfter, static_cast<unsigned>(handle));
    return object;
}

testtoken::Object KeyObject(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, const std::vector<unsigned char>& id) {
    testtoken::Object object;
    object.handle = handle;
    object.objectClass = objectClass;
    object.id = id;
    return object;
}

testtoken::Object DataObject(CK_OBJECT_HANDLE handle) {
    testtoken::Object object;
    object.handle = handle;
    object.objectClass = CKO_DATA;
    object.label = "Orvan settings";
    object.value = {0x01, 0x02};
    return object;
}

}  // namespace testsupport
