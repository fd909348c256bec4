// velkor-clean's console on Linux and other POSIX systems: the terminal (/dev/tty, as ssh
// and getpass use it) for the PIN and the question, stdout and stderr as they are.
#pragma once
#include <signal.h>

#include <string>

#include "cli/system/Console.h"

class PosixConsole : public Console {
public:
    PosixConsole();
    ~PosixConsole() override;
    PosixConsole(const PosixConsole&) = delete;
    PosixConsole& operator=(const PosixConsole&) = delete;

    bool Interactive() const override { return interactive_; }
    void Write(Stream stream, const std::string& text) override;
    Words WriteFailure(Stream stream) const override;
    void Tell(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    bool ShowsOnTerminal(Stream stream) const override;
    std::size_t TerminalWidth(Stream stream) const override;
    bool EnableColour(Stream stream) override;
    bool ReadPinLine(PinLine& line) override;
    bool EncodePin(const char16_t* units, std::size_t count, char* out, std::size_t capacity,
                   std::size_t& length) const override;
    void HoldInterrupts() override;
    HeldInterrupt TakeInterrupt() override;
    void ReleaseInterrupts() override;

private:
    // Where the PIN and answers are read and prompts written: the terminal, or else
    // standard input and standard error.
    int Input() const;
    int Output() const;
    // Keeps the first failure of a write to `stream`.
    void NoteWrite(Stream stream, bool written);

    bool interactive_ = false;
    int terminal_ = -1;  // /dev/tty, when standard input is a terminal and it opened
    int writeErrors_[2] = {0, 0};  // errno of the first failed write, by Stream; 0 while none failed
    bool holding_ = false;
    sigset_t heldFrom_;  // this thread's signal mask before HoldInterrupts
    struct sigaction actionsBefore_[3];  // SIGINT, SIGTERM and SIGHUP's dispositions before it
    bool noted_[3] = {false, false, false};  // which of them the hold notes: those not ignored
    bool taken_ = false;
    int takenSignal_ = 0;  // what TakeInterrupt found, 0 for none
};
