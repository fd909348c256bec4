// The PIN prompt of velkor-clean on every system: the console reads the line
// (Console::ReadPinLine) and makes a UTF-16 one the module's bytes (Console::EncodePin);
// cli/pin/ checks the line and the PIN against the token's range.
#pragma once
#include <cstddef>

#include "cli/pin/PinEntry.h"
#include "cli/system/Console.h"
#include "token/TokenPlatform.h"

class ConsolePinPrompt : public PinPrompt {
public:
    ConsolePinPrompt(Console& console, PinRequest& request) : console_(console), request_(request) {}
    ~ConsolePinPrompt() override { WipePin(); }
    ConsolePinPrompt(const ConsolePinPrompt&) = delete;
    ConsolePinPrompt& operator=(const ConsolePinPrompt&) = delete;

    // False with request.refusal set when there is no PIN to try.
    bool Confirm() override;
    const char* PinBytes() const override { return pin_; }
    unsigned long PinLength() const override { return static_cast<unsigned long>(length_); }
    void WipePin() override;

    // A PIN of the UTF-16 line in code page bytes (Windows) or UTF-8 bytes at most.
    static constexpr std::size_t kMaxPinBytes = PinLine::kCapacity * 3;

private:
    bool Refuse(PinRefusal refusal);

    Console& console_;
    PinRequest& request_;
    char pin_[kMaxPinBytes] = {};
    std::size_t length_ = 0;
};
