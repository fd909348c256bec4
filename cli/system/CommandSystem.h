// What velkor-clean needs that each system does its own way: the terminal or console it
// talks through, and the clean-up's platform for a module. One home per system:
// cli/system/posix/PosixConsole.cpp and
// cli/system/win32/WinConsole.cpp.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/lang/Words.h"
#include "cli/pin/PinEntry.h"
#include "cli/system/StoreCopy.h"
#include "token/TokenPlatform.h"

enum class Stream { kOut, kErr };

class CommandSystem {
public:
    virtual ~CommandSystem() = default;

    // A person is at the keyboard: the PIN is asked without echo and the question answered.
    // Otherwise the PIN is one line of standard input, and nothing can be confirmed.
    virtual bool Interactive() const = 0;
    // UTF-8 text to standard output or standard error, shown right whatever the console's
    // code page; UTF-8 bytes where the stream is redirected.
    virtual void Write(Stream stream, const std::string& text) = 0;
    // To the person at the keyboard, whatever the standard streams are.
    virtual void Tell(const std::string& text) = 0;
    // True for "y" or "yes" in any case; anything else, or the input's end, is a no.
    virtual bool Confirm(const std::string& question) = 0;
    // Whether what goes to `stream` shows on the terminal that the question is asked on.
    virtual bool ShowsOnTerminal(Stream stream) const = 0;

    // One line of PIN (PinEntry.h), after its prompt: without echo from the terminal, or from
    // standard input, with a warning that what is typed there may show. False when the input
    // ends first (or, on Windows, with Ctrl-Z).
    virtual bool ReadPinLine(PinLine& line) = 0;
    // A PIN read as UTF-16 into the bytes the module takes: those that the dialog would send
    // for it. False when a character has none.
    virtual bool EncodePin(const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                           std::size_t& length) const = 0;

    // Between these two, Ctrl-C and the signals that end a program wait: the destroys and
    // their record are never cut short. Releasing acts on what waited, as it would have acted.
    virtual void HoldInterrupts() = 0;
    virtual void ReleaseInterrupts() = 0;

    // The module loaded when none is named, and why it cannot be ("" when it can).
    virtual std::string DefaultModule() const = 0;
    virtual Words DefaultModuleProblem() const = 0;
    // The clean-up's platform for the module at `modulePath`, whose PIN prompt is a
    // CommandPinPrompt over this system and `request`.
    virtual std::unique_ptr<TokenPlatform> MakePlatform(const std::string& modulePath, PinRequest& request) = 0;
    // Why this system has no certificate store beside the token (empty where it has one).
    virtual Words CertificateStoreProblem() const = 0;
    // The copies of a decoded certificate in that store whose key is on the token (the
    // vendor's provider holds it); false with `error` when the store cannot be read.
    virtual bool FindStoreCopies(const PlatformCertificate* certificate, std::vector<StoreCopy>& copies,
                                 Words& error) = 0;
    // Removes a copy that FindStoreCopies gave, if it is still that copy; false with `error`.
    virtual bool RemoveStoreCopy(const StoreCopy& copy, Words& error) = 0;

    // The system's own words for the platform's last failure (a module that did not load).
    virtual Words LastErrorText(TokenPlatform& platform) const = 0;
};

// The PIN's prompt on a terminal, and where the PIN comes from another input: the line a
// person may be typing into there shows what they type.
std::string PinPromptText();
std::string PipedPinPromptText();

// An answer to the question, as both systems read it: "y" or "yes" in any case, blanks
// ignored, is a yes; anything else a no.
bool IsYes(const char* answer, std::size_t length);

// The system this program runs on.
std::unique_ptr<CommandSystem> MakeCommandSystem();

// The program's arguments in UTF-8, as labels and paths are compared and shown.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
