// A command on a pseudo-terminal of its own, as a shell with job control runs it: the
// session's leader (standing in for the shell) starts it in a process group of its own, in
// the foreground, and ends with its status (128 + the signal that ended it). In a group that
// no shell controls, the system would discard Ctrl-Z's stop.
#pragma once
#include <sys/types.h>

#include <string>

namespace hosttest {

class OnATerminal {
public:
    // `command` for /bin/sh -c; `columns` the terminal's width (0: a terminal that tells none).
    explicit OnATerminal(const std::string& command, unsigned short columns = 0);
    ~OnATerminal();
    OnATerminal(const OnATerminal&) = delete;
    OnATerminal& operator=(const OnATerminal&) = delete;

    bool Started() const { return tool_ > 0; }
    pid_t Tool() const { return tool_; }

    // Reads the screen until `text` shows, for at most 30 seconds (the sanitizers are slow).
    bool WaitFor(const std::string& text);
    void Type(const std::string& text);
    bool Echoes() const;
    // Waits up to 30 seconds for the command's state in /proc ('T' stopped, 'S' sleeping...).
    bool ReachesState(char state) const;
    // The command's end: its exit status, or 128 + the signal that ended it. The screen then
    // holds all that it wrote.
    int Status();
    // What the terminal showed so far, as it came ("\r\n" line ends, colour sequences).
    const std::string& Screen() const { return screen_; }

private:
    // Adds what the terminal shows within `milliseconds`; false when nothing came.
    bool ReadScreen(int milliseconds);

    int master_ = -1;
    pid_t leader_ = -1;
    pid_t tool_ = -1;
    bool reaped_ = false;
    std::string screen_;
};

}  // namespace hosttest
