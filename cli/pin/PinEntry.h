// The PIN as velkor-clean reads it, on every system: one line, its byte-order mark honoured,
// made into the bytes the module takes, and refused before the login when it cannot be
// right. Each wrong PIN brings the token nearer its lock; a PIN that was never sent costs
// nothing.
#pragma once
#include <cstddef>

#include "token/Cryptoki.h"
#include "token/TokenPlatform.h"

class CommandSystem;

// Why a reading gave no PIN to try.
enum class PinRefusal {
    kNone,
    kNoPin,          // an empty line, the input's end, Ctrl-Z on Windows
    kTooShort,       // below the token's least length
    kTooLong,        // above the token's greatest length, or longer than any line read
    kNotEncodable,   // a character that the PIN's encoding (the code page, on Windows) cannot hold
    kNotDecodable,   // a byte-order mark, then text that is not in its encoding
};

// What the token takes, filled in before the login; why the last reading gave no PIN.
struct PinRequest {
    CK_ULONG minLength = 0;
    CK_ULONG maxLength = 0;  // 0 or CK_UNAVAILABLE_INFORMATION: the token gives no bound
    PinRefusal refusal = PinRefusal::kNone;
    std::size_t length = 0;  // the refused PIN's length in bytes
};

// One line as it was typed: bytes, or UTF-16 where the input says so (a byte-order mark)
// or is a Windows console. Wiped when it goes.
struct PinLine {
    static constexpr std::size_t kCapacity = 256;
    PinLine() = default;
    ~PinLine();
    PinLine(const PinLine&) = delete;
    PinLine& operator=(const PinLine&) = delete;

    bool utf16 = false;
    bool overflow = false;   // longer than kCapacity: cut, and so no PIN
    bool malformed = false;  // not in the encoding its byte-order mark names
    char bytes[kCapacity] = {};
    std::size_t byteCount = 0;
    char16_t units[kCapacity] = {};
    std::size_t unitCount = 0;
};

// Where a line's bytes come from: a pipe, a file, a terminal.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next byte; false at the input's end.
    virtual bool Next(unsigned char& byte) = 0;
};

// One line, read byte by byte so that nothing past it is taken, without its CR LF.
// A UTF-8 byte-order mark is skipped and the text decoded; after a UTF-16 one (either byte
// order) the line is read in UTF-16 to its line feed. With `ctrlZEnds`, a line that starts
// with Ctrl-Z is the input's end, as on Windows. False when the input ends before a line starts.
bool ReadLineOfPin(ByteSource& source, bool ctrlZEnds, PinLine& line);

// The PIN prompt of velkor-clean: the system reads the line (CommandSystem::ReadPinLine),
// this makes it the module's bytes and checks it against `request`.
class CommandPinPrompt : public PinPrompt {
public:
    CommandPinPrompt(CommandSystem& system, PinRequest& request) : system_(system), request_(request) {}
    ~CommandPinPrompt() override { WipePin(); }
    CommandPinPrompt(const CommandPinPrompt&) = delete;
    CommandPinPrompt& operator=(const CommandPinPrompt&) = delete;

    // False with request.refusal set when there is no PIN to try.
    bool Confirm() override;
    const char* PinBytes() const override { return pin_; }
    unsigned long PinLength() const override { return static_cast<unsigned long>(length_); }
    void WipePin() override;

    // A PIN of the UTF-16 line in code page bytes (Windows) or UTF-8 bytes at most.
    static constexpr std::size_t kMaxPinBytes = PinLine::kCapacity * 3;

private:
    bool Refuse(PinRefusal refusal);

    CommandSystem& system_;
    PinRequest& request_;
    char pin_[kMaxPinBytes] = {};
    std::size_t length_ = 0;
};
