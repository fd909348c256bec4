#include "token/posix/TerminalInput.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The signals whose default ends or stops the program while echo is off.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handlers need, set before they are installed: a handler may only touch this.
int quietTerminal = -1;
termios savedSettings;
termios quietSettings;
struct sigaction previousActions[NSIG];
bool handled[NSIG];

void Install(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// The terminal as it was, then the signal again under the disposition it had before: the
// program ends as it would have without us, with its terminal intact.
extern "C" void RestoreAndResend(int signal) {
    const int savedErrno = errno;
    tcsetattr(quietTerminal, TCSANOW, &savedSettings);
    sigaction(signal, &previousActions[signal], nullptr);
    raise(signal);  // delivered once this handler returns
    errno = savedErrno;
}

// Ctrl-Z: the terminal as it was for the shell, the stop under the previous disposition
// within this handler, then echo off again for the rest of the PIN. The stop may not come:
// the system discards it in a process group that no shell controls, and the PIN typed
// next must stay hidden all the same.
extern "C" void StopQuietly(int signal) {
    const int savedErrno = errno;
    tcsetattr(quietTerminal, TCSANOW, &savedSettings);
    sigaction(signal, &previousActions[signal], nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(signal);  // stopped here until SIGCONT
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    tcsetattr(quietTerminal, TCSANOW, &quietSettings);
    Install(signal, StopQuietly);
    errno = savedErrno;
}

// A signal that the program ignores stays ignored: restoring the terminal for it would
// leave the rest of the PIN to be typed with echo on.
void Take(int signal, void (*handler)(int)) {
    sigaction(signal, nullptr, &previousActions[signal]);
    handled[signal] = previousActions[signal].sa_handler != SIG_IGN;
    if (handled[signal]) Install(signal, handler);
}

void GiveBack(int signal) {
    if (handled[signal]) sigaction(signal, &previousActions[signal], nullptr);
    handled[signal] = false;
}

}  // namespace

bool ReadInputLine(int input, char* line, std::size_t capacity, std::size_t& length) {
    length = 0;
    bool anything = false;
    for (;;) {
        char byte = 0;
        const ssize_t got = read(input, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return anything;
        anything = true;
        if (byte == '\n') break;
        if (length < capacity) line[length++] = byte;
    }
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    return true;
}

EchoOff::EchoOff(int input) {
    if (!isatty(input) || tcgetattr(input, &savedSettings) != 0) return;
    quietSettings = savedSettings;
    quietSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quietSettings.c_lflag |= ECHONL;
    quietTerminal = input;
    for (int signal : kEndingSignals) Take(signal, RestoreAndResend);
    Take(SIGTSTP, StopQuietly);
    active_ = tcsetattr(input, TCSAFLUSH, &quietSettings) == 0;
}

EchoOff::~EchoOff() {
    if (quietTerminal < 0) return;
    if (active_) tcsetattr(quietTerminal, TCSAFLUSH, &savedSettings);
    for (int signal : kEndingSignals) GiveBack(signal);
    GiveBack(SIGTSTP);
    quietTerminal = -1;
}
