/*
 * Reads one line holding a PIN from a byte source and checks it before use. ReadLineOfPin keeps
 * unmarked text as bytes, and turns text that starts with a UTF-8 or UTF-16 byte-order mark into
 * UTF-16 units, with `utf16` telling which buffer counts. Problems found while reading are only
 * flagged in the line; CheckPinLine turns them into a refusal, and CheckPinLength then holds a
 * length against the limits in the request. The buffers are wiped when no longer needed.
 */
#include "cli/pin/PinEntry.h"

#include <cstring>

#include "base/SecureWipe.h"
#include "base/Unicode.h"

namespace {

void Append(PinLine& line, char byte) {
    if (line.byteCount < PinLine::kCapacity) {
        line.bytes[line.byteCount++] = byte;
    } else {
        // The excess is dropped but reading goes on, so the rest of a long line is not left to be
        // taken for the next one.
        line.overflow = true;
    }
}

void AppendUnit(PinLine& line, char16_t unit) {
    if (line.unitCount < PinLine::kCapacity) {
        line.units[line.unitCount++] = unit;
    } else {
        line.overflow = true;
    }
}

// The rest of a line after a UTF-16 byte-order mark, unit by unit to its line feed.
void ReadUtf16Rest(ByteSource& source, bool bigEndian, PinLine& line) {
    line.utf16 = true;
    for (;;) {
        unsigned char first = 0, second = 0;
        if (!source.Next(first)) break;
        if (!source.Next(second)) {
            line.malformed = true;  // half a unit
            break;
        }
        const auto unit = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
        // The comparison is on a whole unit, so a 0x0A that is only half of another character does
        // not end the line.
        if (unit == u'\n') break;
        AppendUnit(line, unit);
    }
    if (line.unitCount > 0 && line.units[line.unitCount - 1] == u'\r') line.units[--line.unitCount] = 0;
}

// A UTF-8 line whose byte-order mark said so, in UTF-16 like every other text that names its encoding.
void DecodeUtf8Line(PinLine& line) {
    line.utf16 = true;
    for (std::size_t i = 0; i < line.byteCount;) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(line.bytes, line.byteCount, i, c);
        if (length == 0) {
            line.malformed = true;
            break;
        }
        char16_t units[2];
        const std::size_t count = EncodeUtf16(c, units);
        for (std::size_t k = 0; k < count; ++k) AppendUnit(line, units[k]);
        SecureWipe(units, sizeof units);
        i += length;
    }
    // This also runs after a decoding error, so the PIN does not stay behind in its byte form.
    SecureWipe(line.bytes, sizeof line.bytes);
    line.byteCount = 0;
}

bool WellFormedUtf16(const PinLine& line) {
    for (std::size_t i = 0; i < line.unitCount;) {
        char32_t c = 0;
        const std::size_t taken = DecodeUtf16(line.units, line.unitCount, i, c);
        if (taken == 0) return false;
        i += taken;
    }
    return true;
}

}  // namespace

PinLine::~PinLine() {
    // The whole buffers are wiped, not just the counted part, because a count can be reset to 0
    // while bytes remain.
    SecureWipe(bytes, sizeof bytes);
    SecureWipe(units, sizeof units);
}

// Expects a fresh `line`, since the marks are looked for at the start of its buffer. An empty line
// gives true; false means that the input ended before any byte, or that Ctrl-Z came first where it
// ends input.
bool ReadLineOfPin(ByteSource& source, bool ctrlZEnds, PinLine& line) {
    static const unsigned char kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
    bool anything = false;
    bool utf8Marked = false;
    for (std::size_t read = 0;; ++read) {
        unsigned char byte = 0;
        if (!source.Next(byte)) break;
        anything = true;
        if (byte == '\n') break;
        Append(line, static_cast<char>(byte));
        const auto* bytes = reinterpret_cast<const unsigned char*>(line.bytes);
        // `read` counts from 0, so two bytes are in the buffer here, and three at the UTF-8 test
        // below.
        if (read == 1 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
            const bool bigEndian = bytes[0] == 0xFE;
            line.byteCount = 0;
            ReadUtf16Rest(source, bigEndian, line);
            break;
        }
        if (read == 2 && std::memcmp(bytes, kUtf8Mark, sizeof kUtf8Mark) == 0) {
            utf8Marked = true;
            line.byteCount = 0;
        }
    }
    // One carriage return is removed, so "1234\r\n" leaves four bytes.
    if (!line.utf16 && line.byteCount > 0 && line.bytes[line.byteCount - 1] == '\r') line.bytes[--line.byteCount] = 0;
    if (utf8Marked) DecodeUtf8Line(line);
    const bool ctrlZ = line.utf16 ? line.unitCount > 0 && line.units[0] == 0x1A
                                  : line.byteCount > 0 && line.bytes[0] == 0x1A;
    return anything && !(ctrlZEnds && ctrlZ);
}

bool CheckPinLine(const PinLine& line, PinRequest& request) {
    if (line.malformed || (line.utf16 && !WellFormedUtf16(line))) {
        request.refusal = PinRefusal::kNotDecodable;
        return false;
    }
    if (line.overflow) {
        // The real length was not kept, so one more than the capacity stands for "too long".
        request.length = PinLine::kCapacity + 1;
        request.refusal = PinRefusal::kTooLong;
        return false;
    }
    return true;
}

bool CheckPinLength(std::size_t length, PinRequest& request) {
    request.length = length;
    // CK_UNAVAILABLE_INFORMATION is the largest CK_ULONG; taken as a minimum it would make every
    // PIN too short.
    const CK_ULONG least = request.minLength == CK_UNAVAILABLE_INFORMATION ? 0 : request.minLength;
    const bool bounded = request.maxLength != 0 && request.maxLength != CK_UNAVAILABLE_INFORMATION;
    // With limits 4 and 8, a length of 3 is too short, 8 passes and 9 is too long. Zero is kNoPin
    // whatever the minimum.
    request.refusal = length == 0                             ? PinRefusal::kNoPin
                      : length < least                        ? PinRefusal::kTooShort
                      : bounded && length > request.maxLength ? PinRefusal::kTooLong
                                                              : PinRefusal::kNone;
    return request.refusal == PinRefusal::kNone;
}
