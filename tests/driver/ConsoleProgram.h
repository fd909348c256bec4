// Runs a console program, such as velkor-clean.exe, as a process of its own for tests: its
// arguments in UTF-8 (taken to UTF-16, so that characters outside the ANSI code page
// arrive), its own working folder and environment, and either
//  - redirected: standard input a pipe that already holds what is typed, standard output
//    and standard error each a file of its own, read back when it ends; or
//  - in a console of its own, which this process attaches to, to type into it and read
//    its screen as a person would see it.
// A program still running after the timeout, or when its object goes, is ended. Under Wine a
// new console needs an X display (the tests' display fixture).
//
// A console of its own can be given a window of a chosen width over a screen buffer wider
// than it, as a person may have one: a line wider than the window then shows past the
// window's edge on the screen instead of wrapping onto the next row.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "ToolProcess.h"

namespace driver {

struct ConsoleCommand {
    std::string exePath;
    std::vector<std::string> arguments;  // UTF-8
    std::string workingFolder;
    EnvironmentChanges environment;
};

struct RedirectedRun {
    bool started = false;
    bool ended = false;  // within the timeout; otherwise it was ended by force
    DWORD exitCode = 0;
    std::string out;     // the bytes written to standard output
    std::string err;     // the bytes written to standard error
};

// A stream that takes no write: a pipe whose reader has gone, as after "| head".
enum class Unwritable { kNone, kOut, kErr };

// Runs `command` to its end with `input` as the whole of its standard input; the stream
// that `unwritable` names gets no file, and nothing is read back from it.
RedirectedRun RunRedirected(const ConsoleCommand& command, const std::string& input, DWORD timeoutMs,
                            Unwritable unwritable = Unwritable::kNone);

class ConsoleProgram {
public:
    ConsoleProgram() = default;
    ~ConsoleProgram();
    ConsoleProgram(const ConsoleProgram&) = delete;
    ConsoleProgram& operator=(const ConsoleProgram&) = delete;

    // Starts `command` in a new console and attaches this process to that console (leaving
    // its own, if it had one); with `columns`, the console's window is that wide. False when
    // either fails.
    bool Start(const ConsoleCommand& command, DWORD timeoutMs, SHORT columns = 0);
    // The console's whole screen buffer, row after row.
    std::wstring Screen() const;
    // Each row of the screen buffer without the blanks after its text.
    std::vector<std::wstring> ScreenRows() const;
    // The columns of the console's window, which a person sees.
    SHORT WindowColumns() const;
    // True once `text` shows on the screen within the timeout; false at once when the
    // program has ended without showing it.
    bool WaitForText(const std::wstring& text, DWORD timeoutMs) const;
    // Key presses for each character; L'\r' is Enter.
    bool Type(const std::wstring& keys) const;
    // Ctrl-C to every process of the console but this one.
    bool PressCtrlC() const;
    // This process outlives a Ctrl-C that the program, or a module in it, sends its console.
    bool IgnoreCtrlC() const;
    // The console input's mode (ENABLE_ECHO_INPUT, ...), as the program left it.
    DWORD InputMode() const;
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr) const;

private:
    std::wstring settingsKey_;  // the console's own settings under HKEY_CURRENT_USER, while it runs
    HANDLE process_ = nullptr;
    HANDLE input_ = INVALID_HANDLE_VALUE;
    HANDLE output_ = INVALID_HANDLE_VALUE;
};

}  // namespace driver
