/*
 * Turns code points into UTF-8 or UTF-16 and back by shifting bits, holding no state. The decoders
 * read the unit at `at` before any bounds check, so the caller must keep `at` below the end, and
 * `c` counts only when the result is not 0. The encoders check nothing: surrogates and values past
 * 0x10FFFF must be kept out beforehand.
 */
#include "base/Unicode.h"

std::size_t DecodeUtf8(const char* text, std::size_t size, std::size_t at, char32_t& c) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could begin only overlong forms, so
    // neither group is a lead.
    const std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > size) return 0;
    // Keeps the lead's payload bits. For length 3 the mask is 0x0F: E4 BD A0 gives 4, then 0x13D,
    // then 0x4F60.
    c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < smallest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return length;
}

std::size_t EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    const std::size_t length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static const unsigned char kLeadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (std::size_t k = length - 1; k > 0; --k) {
        out[k] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(kLeadMarks[length] | c);
    return length;
}

std::size_t DecodeUtf16(const char16_t* units, std::size_t count, std::size_t at, char32_t& c) {
    const char16_t first = units[at];
    if (first < 0xD800 || first > 0xDFFF) {
        c = first;
        return 1;
    }
    if (first > 0xDBFF || at + 1 >= count || units[at + 1] < 0xDC00 || units[at + 1] > 0xDFFF) return 0;
    // D83D DE00 gives 0x3D << 10 = 0xF400, with 0x200 added 0xF600, and so 0x1F600.
    c = 0x10000 + ((static_cast<char32_t>(first - 0xD800) << 10) | (units[at + 1] - 0xDC00));
    return 2;
}

std::size_t EncodeUtf16(char32_t c, char16_t* out) {
    if (c < 0x10000) {
        out[0] = static_cast<char16_t>(c);
        return 1;
    }
    c -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    return 2;
}
