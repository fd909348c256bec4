// The terminal or console that velkor-clean talks through, as each system has it: the
// standard streams, the person at the keyboard, the PIN's line, and the interrupts held
// while the token changes. One home per system: cli/system/posix/PosixConsole and
// cli/system/win32/WinConsole.
#pragma once
#include <cstddef>
#include <string>

#include "cli/lang/Words.h"
#include "cli/pin/PinEntry.h"

enum class Stream { kOut, kErr };

// An interrupt that came while interrupts were held, as the record names it: the signal
// ("SIGTERM") or the console's event ("CTRL_C_EVENT"), and the exit status that the program
// ends with for it, as its parent sees it (128 + the signal; STATUS_CONTROL_C_EXIT).
struct HeldInterrupt {
    std::string name;  // "" when none came
    unsigned long exitStatus = 0;
};

class Console {
public:
    virtual ~Console() = default;

    // A person is at the keyboard: the PIN is asked without echo and the question answered.
    // Otherwise the PIN is one line of standard input, and nothing can be confirmed.
    virtual bool Interactive() const = 0;
    // UTF-8 text to standard output or standard error, shown right whatever the console's
    // code page; UTF-8 bytes where the stream is redirected. A write that fails is kept, and
    // nothing else is stopped by it.
    virtual void Write(Stream stream, const std::string& text) = 0;
    // The system's words for the first write to `stream` that failed; empty while none did.
    virtual Words WriteFailure(Stream stream) const = 0;
    // To the person at the keyboard, whatever the standard streams are.
    virtual void Tell(const std::string& text) = 0;
    // True for "y" or "yes" in any case; anything else, or the input's end, is a no.
    virtual bool Confirm(const std::string& question) = 0;
    // Whether what goes to `stream` shows on the terminal that the question is asked on.
    virtual bool ShowsOnTerminal(Stream stream) const = 0;
    // The columns of the terminal or console that `stream` shows on; 0 when it shows on
    // none (a pipe, a file).
    virtual std::size_t TerminalWidth(Stream stream) const = 0;
    // Whether ANSI colour sequences written to `stream` show as colour. On Windows this turns
    // them on for the console, whose mode is otherwise left as it was.
    virtual bool EnableColour(Stream stream) = 0;

    // One line of PIN (cli/pin/PinEntry.h), after its prompt: without echo from the
    // terminal, or from standard input, with a warning that what is typed there may show.
    // False when the input ends first (or, on Windows, with Ctrl-Z).
    virtual bool ReadPinLine(PinLine& line) = 0;
    // A PIN read as UTF-16 into the bytes the module takes: those that the dialog would send
    // for it. False when a character has none.
    virtual bool EncodePin(const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                           std::size_t& length) const = 0;

    // From HoldInterrupts on, Ctrl-C and the signals that end a program wait, whichever of the
    // process's threads the system gives them to (a module may have threads of its own): the
    // destroys and their record are never cut short.
    virtual void HoldInterrupts() = 0;
    // The first interrupt that waited. The program's end is decided with it: one that comes
    // later, while the record is written, changes nothing.
    virtual HeldInterrupt TakeInterrupt() = 0;
    // Ends the program as the interrupt taken would have ended it (taking it first when it was
    // not), and returns where none came.
    virtual void ReleaseInterrupts() = 0;
};

// What both systems' consoles say and read alike (cli/system/Console.cpp).
// The PIN's prompt on a terminal, and where the PIN comes from another input: the line a
// person may be typing into there shows what they type.
std::string PinPromptText();
std::string PipedPinPromptText();

// An answer to the question, as both systems read it: "y" or "yes" in any case, blanks
// ignored, is a yes; anything else a no.
bool IsYes(const char* answer, std::size_t length);
