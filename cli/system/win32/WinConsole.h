// velkor-clean's console on Windows: the console through its UTF-16 functions, so that
// Chinese labels and names show right whatever the console's code page; UTF-8 where a
// stream is redirected; the PIN read without echo, the echo given back on Ctrl-C and
// Ctrl-Break, and sent in the ANSI code page's bytes as the dialog sends it; Ctrl-C and
// Ctrl-Break held while the token changes; every write's result kept.
#pragma once
#include <windows.h>

#include <string>

#include "cli/system/Console.h"

// How a PIN's UTF-16 becomes the bytes of code page `codePage`, those that the dialog's
// GetWindowTextA gives: WideCharToMultiByte's flags, and whether a character that the code
// page lacks refuses the PIN (through lpUsedDefaultChar). UTF-8 and GB18030 hold every
// character, and Windows refuses that flag and that pointer for them.
struct PinEncoding {
    DWORD flags;
    bool refuseDefaultChar;
};
PinEncoding PinEncodingFor(UINT codePage);

// The PIN in code page `codePage`; false, with `out` wiped, when it does not go into it whole.
bool EncodePinInCodePage(UINT codePage, const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                         std::size_t& length);

class WinConsole : public Console {
public:
    WinConsole();
    ~WinConsole() override;
    WinConsole(const WinConsole&) = delete;
    WinConsole& operator=(const WinConsole&) = delete;

    bool Interactive() const override { return interactive_; }
    void Write(Stream stream, const std::string& text) override;
    Words WriteFailure(Stream stream) const override;
    void Tell(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    bool ShowsOnTerminal(Stream stream) const override;
    std::size_t TerminalWidth(Stream stream) const override;
    bool EnableColour(Stream stream) override;
    bool ReadPinLine(PinLine& line) override;
    // The dialog sends the PIN field's text in the ANSI code page: so does this. A character
    // the code page lacks would go as '?', a PIN that was never typed.
    bool EncodePin(const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                   std::size_t& length) const override;
    void HoldInterrupts() override;
    HeldInterrupt TakeInterrupt() override;
    void ReleaseInterrupts() override;

private:
    // Keeps the first failure of a write to `stream` (a system error code; 0 when it went).
    void NoteWrite(Stream stream, DWORD error);

    HANDLE input_;
    bool interactive_;
    HANDLE console_;
    DWORD writeErrors_[2] = {0, 0};  // the first failed write's error, by Stream; 0 while none failed
    bool holding_ = false;
    bool taken_ = false;
    LONG takenEvent_ = 0;  // what TakeInterrupt found: the event + 1, 0 for none
};
