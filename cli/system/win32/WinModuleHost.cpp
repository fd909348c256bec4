#include "cli/system/win32/WinModuleHost.h"

#include <windows.h>

#include <new>

#include "base/win32/DllSearch.h"
#include "base/win32/WideText.h"
#include "cli/system/ConsolePinPrompt.h"
#include "cli/system/win32/SystemErrorText.h"
#include "token/win32/Win32TokenPlatform.h"

namespace {

const char kVendorModule[] = "AETPKSS1.dll";

// The Windows platform with velkor-clean's PIN prompt, no message box (the command line
// tells every failure in words of its own), and the module named on the command line.
class ConsoleTokenPlatform : public Win32TokenPlatform {
public:
    ConsoleTokenPlatform(Console& console, std::string modulePath, PinRequest& request)
        : console_(console), modulePath_(std::move(modulePath)), request_(request) {}

    void* LoadModuleLibrary(const char* fileName) override {
        if (modulePath_.empty() || std::string(fileName) != kVendorModule) {
            return Win32TokenPlatform::LoadModuleLibrary(fileName);
        }
        // By the path given, in UTF-8 as the command line came; the same DLL rules for
        // whatever it loads in turn.
        AfxExcludeWorkingFolderFromDllSearch();
        return reinterpret_cast<void*>(LoadLibraryW(Wide(modulePath_).c_str()));
    }
    std::unique_ptr<PinPrompt> CreatePinPrompt() override {
        return std::unique_ptr<PinPrompt>(new (std::nothrow) ConsolePinPrompt(console_, request_));
    }
    void ShowMessage(const char*) override {}

private:
    Console& console_;
    std::string modulePath_;
    PinRequest& request_;
};

}  // namespace

std::string WinModuleHost::DefaultModule() const { return kVendorModule; }

std::unique_ptr<TokenPlatform> WinModuleHost::MakePlatform(const std::string& modulePath, Console& console,
                                                           PinRequest& request) {
    return std::unique_ptr<TokenPlatform>(new ConsoleTokenPlatform(console, modulePath, request));
}

Words WinModuleHost::LastErrorText(TokenPlatform& platform) const {
    return SystemErrorText(static_cast<DWORD>(platform.LastErrorCode()));
}
