// Reading a person's answer on a POSIX terminal, or one line from whatever else the input is:
// shared by the PIN prompt and velkor-clean's yes/no question.
#pragma once
#include <termios.h>

#include <cstddef>

// One line from `input`, read byte by byte so that nothing past it is taken from the input
// and no copy of it stays in a stream buffer. A longer line is cut to `capacity` bytes; a
// CR before the LF is dropped. False when the input ends before a line starts.
bool ReadInputLine(int input, char* line, std::size_t capacity, std::size_t& length);

// Echo off on `input` for as long as it lives, when that is a terminal; the newline still
// shows. The terminal is left as it was found on every way out, signals included: Ctrl-C,
// SIGTERM, SIGHUP and SIGQUIT restore it before the signal takes its course, and Ctrl-Z
// restores it for the shell until the program continues, when echo goes off again. One at
// a time in a process.
class EchoOff {
public:
    explicit EchoOff(int input);
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool active_ = false;
};
