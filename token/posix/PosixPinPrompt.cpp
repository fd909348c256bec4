#include "token/posix/PosixPinPrompt.h"

#include <unistd.h>

#include <cstring>

#include "token/posix/TerminalInput.h"

bool PosixPinPrompt::Confirm() {
    WipePin();
    // Quiet before the prompt shows: a PIN typed ahead of it is not echoed either.
    EchoOff echoOff(input_);
    // A prompt that cannot be shown still leaves the PIN to be typed.
    if (!text_.empty()) static_cast<void>(!write(output_, text_.data(), text_.size()));
    return ReadInputLine(input_, pin_, kMaxPinLength, length_);
}

void PosixPinPrompt::WipePin() {
    explicit_bzero(pin_, sizeof pin_);
    length_ = 0;
}
