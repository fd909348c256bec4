// The PIN prompt on a console: the PIN is read without echo from a terminal, or as one
// line from whatever else the input is (a pipe, a file).
#pragma once
#include <string>

#include "token/TokenPlatform.h"

class PosixPinPrompt : public PinPrompt {
public:
    // `text` is written to `output` before the PIN is read from `input`; none when empty.
    PosixPinPrompt(int input, int output, std::string text) : input_(input), output_(output), text_(std::move(text)) {}
    ~PosixPinPrompt() override { WipePin(); }
    PosixPinPrompt(const PosixPinPrompt&) = delete;
    PosixPinPrompt& operator=(const PosixPinPrompt&) = delete;

    // False when the input ends before a line starts (the user cancelled).
    bool Confirm() override;
    const char* PinBytes() const override { return pin_; }
    unsigned long PinLength() const override { return static_cast<unsigned long>(length_); }
    void WipePin() override;

    // A longer line is cut to this many bytes.
    static constexpr unsigned long kMaxPinLength = 255;

private:
    int input_;
    int output_;
    std::string text_;
    char pin_[kMaxPinLength + 1] = {};
    std::size_t length_ = 0;
};
