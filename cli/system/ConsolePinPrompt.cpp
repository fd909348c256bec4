#include "cli/system/ConsolePinPrompt.h"

#include <cstring>

#include "base/SecureWipe.h"

bool ConsolePinPrompt::Confirm() {
    WipePin();
    request_.refusal = PinRefusal::kNone;
    request_.length = 0;
    PinLine line;
    if (!console_.ReadPinLine(line)) return Refuse(PinRefusal::kNoPin);
    if (!CheckPinLine(line, request_)) return Refuse(request_.refusal);
    if (line.utf16) {
        if (!console_.EncodePin(line.units, line.unitCount, pin_, sizeof pin_, length_)) {
            return Refuse(PinRefusal::kNotEncodable);
        }
    } else {
        std::memcpy(pin_, line.bytes, line.byteCount);
        length_ = line.byteCount;
    }
    if (!CheckPinLength(length_, request_)) return Refuse(request_.refusal);
    return true;
}

void ConsolePinPrompt::WipePin() {
    SecureWipe(pin_, sizeof pin_);
    length_ = 0;
}

bool ConsolePinPrompt::Refuse(PinRefusal refusal) {
    WipePin();
    request_.refusal = refusal;
    return false;
}
