#include "token/posix/PosixPinPrompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const char kPromptText[] = "请输入PIN码: ";

// Echo off for as long as it lives, when the input is a terminal.
class EchoOff {
public:
    explicit EchoOff(int input) : input_(input) {
        if (!isatty(input) || tcgetattr(input, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = tcsetattr(input, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) tcsetattr(input_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int input_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

bool PosixPinPrompt::Confirm() {
    WipePin();
    std::fputs(text_ != nullptr ? text_ : kPromptText, prompts_);
    std::fflush(prompts_);
    EchoOff echoOff(input_);
    return ReadLine();
}

// Byte by byte, so that nothing past the line is taken from the input and no copy of the
// PIN is left in a stream buffer.
bool PosixPinPrompt::ReadLine() {
    bool anything = false;
    for (;;) {
        char byte = 0;
        const ssize_t got = read(input_, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return anything;
        anything = true;
        if (byte == '\n') break;
        if (length_ < kMaxPinLength) pin_[length_++] = byte;
    }
    // A line ended by CR LF keeps no CR.
    if (length_ > 0 && pin_[length_ - 1] == '\r') pin_[--length_] = '\0';
    return true;
}

void PosixPinPrompt::WipePin() {
    explicit_bzero(pin_, sizeof pin_);
    length_ = 0;
}
