// A software token for one test: its file and call log in a fresh folder, and the
// environment that makes LoadLibraryA("AETPKSS1.dll") find our module through PATH.
#pragma once
#include <string>
#include <vector>

#include "testtoken/TokenFile.h"

namespace testsupport {

// The folder of the running test program.
std::string ProgramFolder();
// Our module's folder in the build tree.
std::string SoftTokenModuleFolder();

class SoftToken {
public:
    SoftToken();
    ~SoftToken();
    SoftToken(const SoftToken&) = delete;
    SoftToken& operator=(const SoftToken&) = delete;

    void Write(const testtoken::TokenFile& file) const;
    testtoken::TokenFile Read() const;
    std::vector<CK_OBJECT_HANDLE> RemainingHandles() const;
    // The call log, and the same reduced to the functions' names ("C_Login", "load", ...).
    std::vector<std::string> CallLog() const;
    std::vector<std::string> CalledFunctions() const;
    // Leaves the module out of PATH, so that it is not found.
    void HideModule() const;

    const std::string& Folder() const { return folder_; }
    const std::string& TokenPath() const { return tokenPath_; }
    const std::string& LogPath() const { return logPath_; }

private:
    std::string folder_;
    std::string tokenPath_;
    std::string logPath_;
    std::string savedPath_;
};

// Token contents.
testtoken::Slot UsableSlot(CK_SLOT_ID id = 0, const std::string& pin = "12345678");
testtoken::Object Certificate(CK_OBJECT_HANDLE handle, const std::string& commonName, const std::string& notAfter,
                              const std::vector<unsigned char>& id);
testtoken::Object KeyObject(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, const std::vector<unsigned char>& id);
testtoken::Object DataObject(CK_OBJECT_HANDLE handle);

}  // namespace testsupport
