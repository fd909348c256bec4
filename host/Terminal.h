// The person at the keyboard, when there is one. As ssh and getpass do, the PIN prompt and
// the yes/no question use the terminal itself (/dev/tty), so that redirecting stdout or
// stderr hides neither. Without a terminal on standard input nobody can be asked: the PIN
// is read as one line from it (a script's pipe), and nothing is confirmed.
#pragma once
#include <string>

class Terminal {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Standard input is a terminal: a person can be asked.
    bool Present() const { return present_; }
    // Where the PIN and answers are read and prompts written: the terminal, or else
    // standard input and standard error.
    int Input() const;
    int Output() const;
    // True for "y" or "yes" in any case; anything else, or the input's end, is a no.
    bool Confirm(const std::string& question) const;

private:
    bool present_ = false;
    int device_ = -1;  // /dev/tty, when it opened
};
