// UTF-8 and UTF-16, one character at a time, for the texts velkor-clean measures and the
// PIN it reads: no locale, no allocation, so that a PIN can stay in buffers that are wiped.
#pragma once
#include <cstddef>

// The character at `at` of `size` bytes into `c`; its length, or 0 when no well-formed
// character starts there (overlong forms, surrogates and values past Unicode included).
std::size_t DecodeUtf8(const char* text, std::size_t size, std::size_t at, char32_t& c);

// `c` in UTF-8 into `out` (room for 4 bytes); its length.
std::size_t EncodeUtf8(char32_t c, char* out);

// The character at `at` of `count` UTF-16 units into `c`; the units it takes, or 0 for a
// lone surrogate.
std::size_t DecodeUtf16(const char16_t* units, std::size_t count, std::size_t at, char32_t& c);

// `c` in UTF-16 into `out` (room for 2 units); the units it takes.
std::size_t EncodeUtf16(char32_t c, char16_t* out);
