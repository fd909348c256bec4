// velkor-clean's system on Windows: the console through its UTF-16 functions, so that
// Chinese labels and names show right whatever the console's code page; UTF-8 where a
// stream is redirected; the PIN read without echo, the echo given back on Ctrl-C and
// Ctrl-Break, and sent in the ANSI code page's bytes as the dialog sends it; Ctrl-C and
// Ctrl-Break held while the token changes; the clean-up's Windows platform.
#include <windows.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <string>

#include "base/SecureWipe.h"
#include "base/win32/DllSearch.h"
#include "base/win32/WideText.h"
#include "cli/system/CommandSystem.h"
#include "cli/system/win32/CertificateStore.h"
#include "token/win32/Win32TokenPlatform.h"

namespace {

const char kVendorModule[] = "AETPKSS1.dll";

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// To a console as UTF-16; anywhere else as the UTF-8 bytes themselves.
void WriteText(HANDLE handle, const std::string& text) {
    if (IsConsole(handle)) {
        const std::wstring wide = Wide(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The console's input mode as it was found, for the control handler: Ctrl-C and
// Ctrl-Break give the console its echo back before the default handler ends the program.
HANDLE quietInput = INVALID_HANDLE_VALUE;
DWORD savedInputMode = 0;

BOOL WINAPI GiveEchoBack(DWORD) {
    SetConsoleMode(quietInput, savedInputMode);
    return FALSE;  // the next handler, the system's, ends the program as it would have
}

// Echo off on the console input for as long as it lives; every other mode as it was.
class EchoOff {
public:
    explicit EchoOff(HANDLE input) {
        if (!GetConsoleMode(input, &savedInputMode)) return;
        quietInput = input;
        SetConsoleCtrlHandler(GiveEchoBack, TRUE);
        active_ = SetConsoleMode(input, (savedInputMode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                                            ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
    ~EchoOff() {
        if (quietInput == INVALID_HANDLE_VALUE) return;
        if (active_) SetConsoleMode(quietInput, savedInputMode);
        SetConsoleCtrlHandler(GiveEchoBack, FALSE);
        quietInput = INVALID_HANDLE_VALUE;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool active_ = false;
};

// One line of the console in UTF-16 into `units` (at most `capacity`, the rest of a longer
// line dropped and `overflow` set), without its CR LF. False when the input ends before a
// line starts, or the line starts with Ctrl-Z, the console's end of input.
bool ReadConsoleLine(HANDLE input, wchar_t* units, std::size_t capacity, std::size_t& count, bool& overflow) {
    count = 0;
    overflow = false;
    wchar_t buffer[256];
    DWORD got = 0;
    bool anything = false;
    bool ended = false;
    while (!ended && ReadConsoleW(input, buffer, 255, &got, nullptr) && got > 0) {
        anything = true;
        DWORD end = got;
        ended = buffer[end - 1] == L'\n';
        while (end > 0 && (buffer[end - 1] == L'\n' || buffer[end - 1] == L'\r')) --end;
        for (DWORD i = 0; i < end; ++i) {
            if (count < capacity) {
                units[count++] = buffer[i];
            } else {
                overflow = true;
            }
        }
    }
    SecureWipe(buffer, sizeof buffer);
    return anything && !(count > 0 && units[0] == 0x1A);
}

// A pipe or a file, byte by byte, so that nothing past the line is taken.
class HandleSource : public ByteSource {
public:
    explicit HandleSource(HANDLE input) : input_(input) {}
    bool Next(unsigned char& byte) override {
        DWORD got = 0;
        return ReadFile(input_, &byte, 1, &got, nullptr) && got == 1;
    }

private:
    HANDLE input_;
};

// One line of an answer from the console, in UTF-8.
bool ReadAnswer(HANDLE input, char* line, std::size_t capacity, std::size_t& length) {
    length = 0;
    wchar_t units[64];
    std::size_t count = 0;
    bool overflow = false;
    if (!ReadConsoleLine(input, units, 64, count, overflow)) return false;
    const int size = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count), line,
                                         static_cast<int>(capacity), nullptr, nullptr);
    length = size > 0 ? static_cast<std::size_t>(size) : 0;
    return true;
}

// The Windows platform with velkor-clean's PIN prompt, no message box (the command line
// tells every failure in words of its own), and the module named on the command line.
class ConsoleTokenPlatform : public Win32TokenPlatform {
public:
    ConsoleTokenPlatform(CommandSystem& system, std::string modulePath, PinRequest& request)
        : system_(system), modulePath_(std::move(modulePath)), request_(request) {}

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
        return std::unique_ptr<PinPrompt>(new (std::nothrow) CommandPinPrompt(system_, request_));
    }
    void ShowMessage(const char*) override {}

private:
    CommandSystem& system_;
    std::string modulePath_;
    PinRequest& request_;
};

// Ctrl-C and Ctrl-Break while the token changes: noted, and acted on once the run's record
// is written. Other events (the console closing, the user logging off) cannot wait.
volatile LONG interruptHeld = 0;

BOOL WINAPI HoldInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedExchange(&interruptHeld, 1);
    return TRUE;
}

class WinCommandSystem : public CommandSystem {
public:
    WinCommandSystem()
        : input_(GetStdHandle(STD_INPUT_HANDLE)), interactive_(IsConsole(input_)),
          console_(interactive_ ? CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)
                                : INVALID_HANDLE_VALUE) {}
    ~WinCommandSystem() override {
        if (console_ != INVALID_HANDLE_VALUE) CloseHandle(console_);
    }
    WinCommandSystem(const WinCommandSystem&) = delete;
    WinCommandSystem& operator=(const WinCommandSystem&) = delete;

    bool Interactive() const override { return interactive_; }
    void Write(Stream stream, const std::string& text) override {
        WriteText(GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), text);
    }
    void Tell(const std::string& text) override {
        WriteText(console_ != INVALID_HANDLE_VALUE ? console_ : GetStdHandle(STD_ERROR_HANDLE), text);
    }
    bool Confirm(const std::string& question) override {
        if (!interactive_) return false;
        Tell(question);
        char line[64 * 3];
        std::size_t length = 0;
        return ReadAnswer(input_, line, sizeof line, length) && IsYes(line, length);
    }
    bool ShowsOnTerminal(Stream stream) const override {
        return interactive_ && IsConsole(GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE));
    }

    bool ReadPinLine(PinLine& line) override {
        if (!interactive_) {
            Write(Stream::kErr, PipedPinPromptText());
            HandleSource source(input_);
            return ReadLineOfPin(source, true, line);
        }
        static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units");
        EchoOff quiet(input_);
        Tell(PinPromptText());
        line.utf16 = true;
        const bool read = ReadConsoleLine(input_, reinterpret_cast<wchar_t*>(line.units), PinLine::kCapacity,
                                          line.unitCount, line.overflow);
        Tell("\r\n");  // the Enter that was not echoed
        return read;
    }
    // The dialog sends the PIN field's text in the ANSI code page: so does this. A character
    // the code page lacks would go as '?', a PIN that was never typed.
    bool EncodePin(const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                   std::size_t& length) const override {
        length = 0;
        if (count == 0) return true;
        BOOL usedDefault = FALSE;
        const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(units),
                                             static_cast<int>(count), out, static_cast<int>(capacity), nullptr,
                                             &usedDefault);
        if (size <= 0 || usedDefault) {
            SecureWipe(out, capacity);
            return false;
        }
        length = static_cast<std::size_t>(size);
        return true;
    }

    void HoldInterrupts() override {
        if (holding_) return;
        InterlockedExchange(&interruptHeld, 0);
        holding_ = SetConsoleCtrlHandler(HoldInterrupt, TRUE) != 0;
    }
    void ReleaseInterrupts() override {
        if (!holding_) return;
        holding_ = false;
        SetConsoleCtrlHandler(HoldInterrupt, FALSE);
        // What the system's handler would have done at the time.
        if (InterlockedCompareExchange(&interruptHeld, 0, 0) != 0) ExitProcess(STATUS_CONTROL_C_EXIT);
    }

    std::string DefaultModule() const override { return kVendorModule; }
    // The vendor's module is looked for as the dialog looks for it, when it is loaded.
    Words DefaultModuleProblem() const override { return Words(); }
    std::unique_ptr<TokenPlatform> MakePlatform(const std::string& modulePath, PinRequest& request) override {
        return std::unique_ptr<TokenPlatform>(new ConsoleTokenPlatform(*this, modulePath, request));
    }
    Words CertificateStoreProblem() const override { return Words(); }
    bool FindStoreCopies(const PlatformCertificate* certificate, std::vector<StoreCopy>& copies,
                         Words& error) override {
        // This system's platform decodes a certificate into a CERT_CONTEXT.
        const auto* context = reinterpret_cast<const CERT_CONTEXT*>(certificate);
        return FindTokenCopies(context->pbCertEncoded, context->cbCertEncoded, copies, error);
    }
    bool RemoveStoreCopy(const StoreCopy& copy, Words& error) override { return RemoveTokenCopy(copy, error); }
    Words LastErrorText(TokenPlatform& platform) const override {
        return SystemErrorText(static_cast<DWORD>(platform.LastErrorCode()));
    }

private:
    HANDLE input_;
    bool interactive_;
    HANDLE console_;
    bool holding_ = false;
};

}  // namespace

Words SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = Utf8(text, static_cast<int>(length));
    if (text != nullptr) LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
    // In hex, as Windows' own tools and its documentation write the codes.
    char hex[16];
    wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(code));
    // The system's words are in the system's language already.
    return words.empty() ? Tr("(error %s)", {std::string(hex)}) : Tr("%s (error %s)", {words, std::string(hex)});
}

std::unique_ptr<CommandSystem> MakeCommandSystem() { return std::unique_ptr<CommandSystem>(new WinCommandSystem()); }

std::vector<std::string> CommandLineArguments(int, char**) {
    // The ANSI argv would have lost every character outside the code page.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(Utf8(wide[i], lstrlenW(wide[i])));
    if (wide != nullptr) LocalFree(wide);
    return arguments;
}
