// The PIN prompt on a console: the PIN is read without echo from a terminal, or as one
// line from whatever else the input is (a pipe, a file).
#pragma once
#include <cstdio>

#include "token/TokenPlatform.h"

class PosixPinPrompt : public PinPrompt {
public:
    // `text` is the prompt's wording; null gives the clean-up's own.
    PosixPinPrompt(int input, std::FILE* prompts, const char* text = nullptr)
        : input_(input), prompts_(prompts), text_(text) {}
    ~PosixPinPrompt() override { WipePin(); }
    PosixPinPrompt(const PosixPinPrompt&) = delete;
    PosixPinPrompt& operator=(const PosixPinPrompt&) = delete;

    // False when the input ends before a line starts (the user cancelled).
    bool Confirm() override;
    const char* PinBytes() const override { return pin_; }
    unsigned long PinLength() const override { return length_; }
    void WipePin() override;

    // A longer line is cut to this many bytes.
    static constexpr unsigned long kMaxPinLength = 255;

private:
    bool ReadLine();

    int input_;
    std::FILE* prompts_;
    const char* text_;
    char pin_[kMaxPinLength + 1] = {};
    unsigned long length_ = 0;
};
