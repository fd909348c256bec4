// The PIN as velkor-clean reads it, on every system: one line from the bytes of its input,
// its byte-order mark honoured, and refused before the login when it cannot be right. Each
// wrong PIN brings the token nearer its lock; a PIN that was never sent costs nothing. Where
// the line comes from, and how it becomes the module's bytes, is the system's
// (cli/system/ConsolePinPrompt.h).
#pragma once
#include <cstddef>

#include "token/Cryptoki.h"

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

// Whether `line` can hold a PIN at all, before it is made into the module's bytes: false with
// request.refusal set when it is not in its encoding, or was cut (request.length then more
// than any line read).
bool CheckPinLine(const PinLine& line, PinRequest& request);

// Whether a PIN of `length` bytes is one to try: false with request.refusal set when it is
// empty or outside the token's range. request.length is `length` either way.
bool CheckPinLength(std::size_t length, PinRequest& request);
