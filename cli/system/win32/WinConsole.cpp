#include "cli/system/win32/WinConsole.h"

#include "base/SecureWipe.h"
#include "base/win32/WideText.h"
#include "cli/system/win32/SystemErrorText.h"

namespace {

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// To a console as UTF-16; anywhere else as the UTF-8 bytes themselves. The system's error
// code when not all of it went, else 0.
DWORD WriteText(HANDLE handle, const std::string& text) {
    DWORD written = 0;
    BOOL done = FALSE;
    DWORD size = 0;
    if (IsConsole(handle)) {
        const std::wstring wide = Wide(text);
        size = static_cast<DWORD>(wide.size());
        done = WriteConsoleW(handle, wide.data(), size, &written, nullptr);
    } else {
        size = static_cast<DWORD>(text.size());
        done = WriteFile(handle, text.data(), size, &written, nullptr);
    }
    if (!done) return GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    return written == size ? 0 : ERROR_WRITE_FAULT;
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

// Ctrl-C and Ctrl-Break while the token changes: the first noted (its event + 1), and acted
// on once the run's record is written. Other events (the console closing, the user logging
// off) cannot wait.
volatile LONG interruptHeld = 0;

BOOL WINAPI HoldInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    InterlockedCompareExchange(&interruptHeld, static_cast<LONG>(event) + 1, 0);
    return TRUE;
}

// A screen buffer of the console that is never shown, for as long as it lives.
class ScratchScreen {
public:
    ScratchScreen()
        : handle_(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER,
                                            nullptr)) {}
    ~ScratchScreen() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ScratchScreen(const ScratchScreen&) = delete;
    ScratchScreen& operator=(const ScratchScreen&) = delete;

    HANDLE Handle() const { return handle_; }

private:
    HANDLE handle_;
};

// Wine's console takes ENABLE_VIRTUAL_TERMINAL_PROCESSING and still shows each escape
// sequence as text. Written where nobody sees it, a sequence that the console acts on leaves
// the cursor where it was.
bool ActsOnEscapeSequences() {
    const ScratchScreen scratch;
    const HANDLE screen = scratch.Handle();
    DWORD mode = 0, written = 0;
    CONSOLE_SCREEN_BUFFER_INFO before = {}, after = {};
    return screen != INVALID_HANDLE_VALUE && GetConsoleMode(screen, &mode) &&
           SetConsoleMode(screen, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
           GetConsoleScreenBufferInfo(screen, &before) && WriteConsoleW(screen, L"\x1b[0m", 4, &written, nullptr) &&
           GetConsoleScreenBufferInfo(screen, &after) && after.dwCursorPosition.X == before.dwCursorPosition.X &&
           after.dwCursorPosition.Y == before.dwCursorPosition.Y;
}

HANDLE StandardHandle(Stream stream) { return GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

}  // namespace

WinConsole::WinConsole()
    : input_(GetStdHandle(STD_INPUT_HANDLE)), interactive_(IsConsole(input_)),
      console_(interactive_ ? CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr)
                            : INVALID_HANDLE_VALUE) {}

WinConsole::~WinConsole() {
    if (console_ != INVALID_HANDLE_VALUE) CloseHandle(console_);
}

void WinConsole::NoteWrite(Stream stream, DWORD error) {
    DWORD& first = writeErrors_[stream == Stream::kOut ? 0 : 1];
    if (first == 0) first = error;
}

void WinConsole::Write(Stream stream, const std::string& text) {
    NoteWrite(stream, WriteText(StandardHandle(stream), text));
}

Words WinConsole::WriteFailure(Stream stream) const {
    const DWORD error = writeErrors_[stream == Stream::kOut ? 0 : 1];
    return error == 0 ? Words() : SystemErrorText(error);
}

void WinConsole::Tell(const std::string& text) {
    if (console_ != INVALID_HANDLE_VALUE) {
        WriteText(console_, text);
        return;
    }
    NoteWrite(Stream::kErr, WriteText(GetStdHandle(STD_ERROR_HANDLE), text));
}

bool WinConsole::Confirm(const std::string& question) {
    if (!interactive_) return false;
    Tell(question);
    char line[64 * 3];
    std::size_t length = 0;
    return ReadAnswer(input_, line, sizeof line, length) && IsYes(line, length);
}

bool WinConsole::ShowsOnTerminal(Stream stream) const { return interactive_ && IsConsole(StandardHandle(stream)); }

std::size_t WinConsole::TerminalWidth(Stream stream) const {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    const HANDLE handle = StandardHandle(stream);
    if (!IsConsole(handle) || !GetConsoleScreenBufferInfo(handle, &screen)) return 0;
    return static_cast<std::size_t>(screen.srWindow.Right - screen.srWindow.Left + 1);
}

bool WinConsole::EnableColour(Stream stream) {
    const HANDLE handle = StandardHandle(stream);
    DWORD mode = 0;
    if (!IsConsole(handle) || !GetConsoleMode(handle, &mode) || !ActsOnEscapeSequences()) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool WinConsole::ReadPinLine(PinLine& line) {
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

PinEncoding PinEncodingFor(UINT codePage) {
    if (codePage == CP_UTF8 || codePage == 54936) return {0, false};
    return {WC_NO_BEST_FIT_CHARS, true};
}

bool EncodePinInCodePage(UINT codePage, const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                         std::size_t& length) {
    length = 0;
    if (count == 0) return true;
    const PinEncoding encoding = PinEncodingFor(codePage);
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(codePage, encoding.flags, reinterpret_cast<const wchar_t*>(units),
                                         static_cast<int>(count), out, static_cast<int>(capacity), nullptr,
                                         encoding.refuseDefaultChar ? &usedDefault : nullptr);
    if (size <= 0 || usedDefault) {
        SecureWipe(out, capacity);
        return false;
    }
    length = static_cast<std::size_t>(size);
    return true;
}

bool WinConsole::EncodePin(const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                           std::size_t& length) const {
    return EncodePinInCodePage(GetACP(), units, count, out, capacity, length);
}

void WinConsole::HoldInterrupts() {
    if (holding_) return;
    InterlockedExchange(&interruptHeld, 0);
    taken_ = false;
    takenEvent_ = 0;
    holding_ = SetConsoleCtrlHandler(HoldInterrupt, TRUE) != 0;
}

HeldInterrupt WinConsole::TakeInterrupt() {
    if (holding_ && !taken_) {
        taken_ = true;
        takenEvent_ = InterlockedCompareExchange(&interruptHeld, 0, 0);
    }
    if (takenEvent_ == 0) return HeldInterrupt();
    const bool breakKey = takenEvent_ - 1 == CTRL_BREAK_EVENT;
    return HeldInterrupt{breakKey ? "CTRL_BREAK_EVENT" : "CTRL_C_EVENT",
                         static_cast<unsigned long>(STATUS_CONTROL_C_EXIT)};
}

void WinConsole::ReleaseInterrupts() {
    if (!holding_) return;
    TakeInterrupt();
    holding_ = false;
    SetConsoleCtrlHandler(HoldInterrupt, FALSE);
    // What the system's handler would have done at the time.
    if (takenEvent_ != 0) ExitProcess(STATUS_CONTROL_C_EXIT);
}
