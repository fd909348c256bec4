// Aligned columns of UTF-8 text for the terminal, as both of velkor-clean's tables use them.
#pragma once
#include <string>
#include <vector>

using TextRow = std::vector<std::string>;

// Columns a terminal gives the text: East Asian wide characters take two, combining marks none.
std::size_t DisplayWidth(const std::string& text);

// Text that came from a token, safe to print: control characters become '?', so that a
// label can neither break a row nor send the terminal an escape sequence; invisible format
// characters (bidirectional overrides, zero-width ones) are shown as "<U+202E>", so that a label
// cannot show reversed or as another label.
std::string Printable(const std::string& text);

// `text` in at most `width` columns: cut at a character, with "…" for what is left out.
std::string Shortened(const std::string& text, std::size_t width);
// `text` with blanks after it up to `width` columns.
std::string Padded(const std::string& text, std::size_t width);
// `text` in lines of at most `width` columns: broken at blanks, between East Asian wide
// characters, and inside a word only where it is longer than a line.
std::vector<std::string> Wrapped(const std::string& text, std::size_t width);

// Each row on a line, its cells padded to their column's width and two spaces apart; the
// last cell of a row is not padded.
std::string FormatColumns(const std::vector<TextRow>& rows);
