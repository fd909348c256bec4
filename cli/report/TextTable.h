// Aligned columns of UTF-8 text for the terminal, as both of velkor-clean's tables use them.
#pragma once
#include <string>
#include <vector>

using TextRow = std::vector<std::string>;

// Columns a terminal gives the text: East Asian wide characters take two.
std::size_t DisplayWidth(const std::string& text);

// Text that came from a token, safe to print: control characters become '?', so that a
// label can neither break a row nor send the terminal an escape sequence.
std::string Printable(const std::string& text);

// Each row on a line, its cells padded to their column's width and two spaces apart; the
// last cell of a row is not padded.
std::string FormatColumns(const std::vector<TextRow>& rows);
