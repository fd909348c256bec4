// velkor-clean's system on Windows: the console through its UTF-16 functions, so that
// Chinese labels and names show right whatever the console's code page; UTF-8 where a
// stream is redirected; the PIN read without echo, the echo given back on Ctrl-C and
// Ctrl-Break; the clean-up's Windows platform with this console's PIN prompt.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "cli/CommandSystem.h"
#include "framework/DllSearch.h"
#include "framework/SecureWipe.h"
#include "token/win32/Win32TokenPlatform.h"

namespace {

const char kVendorModule[] = "AETPKSS1.dll";

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string Utf8(const wchar_t* wide, int length) {
    if (length <= 0) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, &text[0], size, nullptr, nullptr);
    return text;
}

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

// One line into `line` (UTF-8, at most `capacity` bytes, the rest of a longer line dropped),
// without its CR LF: from a console as UTF-16, from a pipe or a file byte by byte, so that
// nothing past it is taken. False when the input ends before a line starts. Every
// intermediate copy is wiped: the line may be a PIN.
bool ReadLine(HANDLE input, char* line, std::size_t capacity, std::size_t& length) {
    length = 0;
    if (IsConsole(input)) {
        wchar_t buffer[256];
        DWORD got = 0;
        bool anything = false;
        for (;;) {
            if (!ReadConsoleW(input, buffer, 255, &got, nullptr) || got == 0) break;
            anything = true;
            DWORD end = got;
            const bool ended = buffer[end - 1] == L'\n';
            while (end > 0 && (buffer[end - 1] == L'\n' || buffer[end - 1] == L'\r')) --end;
            char bytes[256 * 3];
            const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(end), bytes, sizeof bytes,
                                                 nullptr, nullptr);
            for (int i = 0; i < size && length < capacity; ++i) line[length++] = bytes[i];
            SecureWipe(bytes, sizeof bytes);
            if (ended) break;
        }
        SecureWipe(buffer, sizeof buffer);
        return anything;
    }
    bool anything = false;
    for (;;) {
        char byte = 0;
        DWORD got = 0;
        if (!ReadFile(input, &byte, 1, &got, nullptr) || got == 0) return anything;
        anything = true;
        if (byte == '\n') break;
        if (length < capacity) line[length++] = byte;
    }
    if (length > 0 && line[length - 1] == '\r') --length;
    return true;
}

class WinCommandSystem;

class ConsolePinPrompt : public PinPrompt {
public:
    ConsolePinPrompt(WinCommandSystem& system, std::string text) : system_(system), text_(std::move(text)) {}
    ~ConsolePinPrompt() override { WipePin(); }
    ConsolePinPrompt(const ConsolePinPrompt&) = delete;
    ConsolePinPrompt& operator=(const ConsolePinPrompt&) = delete;

    bool Confirm() override;
    const char* PinBytes() const override { return pin_; }
    unsigned long PinLength() const override { return static_cast<unsigned long>(length_); }
    void WipePin() override {
        SecureWipe(pin_, sizeof pin_);
        length_ = 0;
    }

private:
    static constexpr std::size_t kMaxPinLength = 255;
    WinCommandSystem& system_;
    std::string text_;
    char pin_[kMaxPinLength + 1] = {};
    std::size_t length_ = 0;
};

// The Windows platform with this console's PIN prompt, no message box (the command line
// tells every failure in words of its own), and the module named on the command line.
class ConsoleTokenPlatform : public Win32TokenPlatform {
public:
    ConsoleTokenPlatform(WinCommandSystem& system, std::string modulePath, std::string pinPrompt)
        : system_(system), modulePath_(std::move(modulePath)), pinPrompt_(std::move(pinPrompt)) {}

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
        return std::unique_ptr<PinPrompt>(new (std::nothrow) ConsolePinPrompt(system_, pinPrompt_));
    }
    void ShowMessage(const char*) override {}

private:
    WinCommandSystem& system_;
    std::string modulePath_;
    std::string pinPrompt_;
};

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
        char line[64];
        std::size_t length = 0;
        return ReadLine(input_, line, sizeof line, length) && IsYes(line, length);
    }

    std::string DefaultModule() const override { return kVendorModule; }
    // The vendor's module is looked for as the dialog looks for it, when it is loaded.
    std::string DefaultModuleProblem() const override { return std::string(); }
    std::unique_ptr<TokenPlatform> MakePlatform(const std::string& modulePath, const std::string& pinPrompt) override {
        return std::unique_ptr<TokenPlatform>(new ConsoleTokenPlatform(*this, modulePath, pinPrompt));
    }
    std::string LastErrorText(TokenPlatform& platform) const override {
        const DWORD code = static_cast<DWORD>(platform.LastErrorCode());
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
            0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::string words = Utf8(text, static_cast<int>(length));
        if (text != nullptr) LocalFree(text);
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
        return words + (words.empty() ? "" : " ") + "(error " + std::to_string(code) + ")";
    }

    // The PIN: without echo from the console, or one line of a pipe.
    bool ReadPin(const std::string& prompt, char* pin, std::size_t capacity, std::size_t& length) {
        if (!interactive_) return ReadLine(input_, pin, capacity, length);
        EchoOff quiet(input_);
        Tell(prompt);
        const bool read = ReadLine(input_, pin, capacity, length);
        Tell("\r\n");  // the Enter that was not echoed
        return read;
    }

private:
    HANDLE input_;
    bool interactive_;
    HANDLE console_;
};

bool ConsolePinPrompt::Confirm() {
    WipePin();
    return system_.ReadPin(text_, pin_, kMaxPinLength, length_);
}

}  // namespace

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
