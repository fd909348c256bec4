#include "cli/report/TextTable.h"

#include <algorithm>
#include <cstdio>

#include "base/Unicode.h"

namespace {

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Marks that combine with the character before them, and take no column of their own.
bool IsCombining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x302A && c <= 0x302F) ||
           (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE00 && c <= 0xFE0F);
}

// Unicode's format characters (category Cf) and the line and paragraph separators: invisible,
// and some of them turn the text around them.
bool IsFormatCharacter(char32_t c) {
    return c == 0x00AD || (c >= 0x0600 && c <= 0x0605) || c == 0x061C || c == 0x06DD || c == 0x070F ||
           c == 0x0890 || c == 0x0891 || c == 0x08E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x110BD || c == 0x110CD ||
           (c >= 0x13430 && c <= 0x1343F) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F);
}

std::size_t CharacterWidth(char32_t c) {
    if (IsCombining(c)) return 0;
    return IsWide(c) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ? 2 : 1;
}

// The next character of `text` at `at`: its bytes and its columns. A byte that starts no
// character stands for itself.
std::size_t NextCharacter(const std::string& text, std::size_t at, std::size_t& width, bool& wide) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text.data(), text.size(), at, c);
    width = length != 0 ? CharacterWidth(c) : 1;
    wide = length != 0 && width == 2;
    return length != 0 ? length : 1;
}

const char kEllipsis[] = "\xe2\x80\xa6";  // …

// East Asian closing punctuation, which a line does not start with: ，。、；：？！）」』】〉》”’…
bool StartsNoLine(const std::string& piece) {
    static const char* const kClosing[] = {"\xef\xbc\x8c", "\xe3\x80\x82", "\xe3\x80\x81", "\xef\xbc\x9b",
                                           "\xef\xbc\x9a", "\xef\xbc\x9f", "\xef\xbc\x81", "\xef\xbc\x89",
                                           "\xe3\x80\x8d", "\xe3\x80\x8f", "\xe3\x80\x91", "\xe3\x80\x89",
                                           "\xe3\x80\x8b", "\xe2\x80\x9d", "\xe2\x80\x99", "\xe2\x80\xa6"};
    for (const char* closing : kClosing) {
        if (piece.rfind(closing, 0) == 0) return true;
    }
    return false;
}

}  // namespace

std::size_t DisplayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t columns = 0;
        bool wide = false;
        i += NextCharacter(text, i, columns, wide);
        width += columns;
    }
    return width;
}

std::string Shortened(const std::string& text, std::size_t width) {
    if (DisplayWidth(text) <= width) return text;
    if (width == 0) return std::string();
    std::string shortened;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t columns = 0;
        bool wide = false;
        const std::size_t length = NextCharacter(text, i, columns, wide);
        if (used + columns > width - 1) break;
        shortened.append(text, i, length);
        used += columns;
        i += length;
    }
    return shortened + kEllipsis;
}

std::string Padded(const std::string& text, std::size_t width) {
    const std::size_t used = DisplayWidth(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

std::vector<std::string> Wrapped(const std::string& text, std::size_t width) {
    if (width == 0) width = 1;
    // The pieces a line may break between: words, and each East Asian wide character, which
    // joins the one before it without a blank.
    struct Piece {
        std::string text;
        std::size_t width = 0;
        bool blankBefore = false;
    };
    std::vector<Piece> pieces;
    bool blank = false, open = false;  // a blank went before; the last piece takes more characters
    for (std::size_t i = 0; i < text.size();) {
        std::size_t columns = 0;
        bool wide = false;
        const std::size_t length = NextCharacter(text, i, columns, wide);
        if (text[i] == ' ') {
            blank = true;
            open = false;
        } else {
            if (!open || wide) pieces.push_back({"", 0, blank});
            pieces.back().text.append(text, i, length);
            pieces.back().width += columns;
            blank = false;
            open = !wide;
        }
        i += length;
    }
    std::vector<std::string> lines(1);
    std::size_t used = 0;
    std::size_t lastStart = 0, lastWidth = 0;  // where the line's last piece starts, and its columns
    for (const Piece& piece : pieces) {
        std::size_t gap = used > 0 && piece.blankBefore ? 1 : 0;
        if (used > 0 && used + gap + piece.width > width && piece.width <= width) {
            // Closing punctuation never starts a line: the character before it comes along.
            std::string carried;
            if (gap == 0 && StartsNoLine(piece.text) && lastStart > 0) {
                carried = lines.back().substr(lastStart);
                lines.back().erase(lastStart);
                lines.back().erase(lines.back().find_last_not_of(' ') + 1);
            }
            lines.emplace_back(carried);
            used = carried.empty() ? 0 : lastWidth;
            gap = 0;
        }
        if (gap == 1) {
            lines.back() += ' ';
            ++used;
        }
        lastStart = lines.back().size();
        lastWidth = piece.width;
        // A word longer than a line fills the rest of this one and goes on over the next.
        for (std::size_t i = 0; i < piece.text.size();) {
            std::size_t columns = 0;
            bool wide = false;
            const std::size_t length = NextCharacter(piece.text, i, columns, wide);
            if (used > 0 && used + columns > width) {
                lines.emplace_back();
                used = 0;
                lastStart = 0;
            }
            lines.back().append(piece.text, i, length);
            used += columns;
            i += length;
        }
    }
    return lines;
}

std::string Printable(const std::string& text) {
    std::string printable;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text.data(), text.size(), i, c);
        // C0, DEL and C1 controls; a byte that starts no character stands for itself as '?'.
        if (length == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            printable += '?';
            i += length != 0 ? length : 1;
        } else if (IsFormatCharacter(c)) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "<U+%04X>", static_cast<unsigned>(c));
            printable += escaped;
            i += length;
        } else {
            printable.append(text, i, length);
            i += length;
        }
    }
    return printable;
}

std::string FormatColumns(const std::vector<TextRow>& rows) {
    std::vector<std::size_t> widths;
    for (const TextRow& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));
        }
    }
    std::string text;
    for (const TextRow& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size()) line.append(widths[column] - DisplayWidth(row[column]) + 2, ' ');
        }
        // Empty last cells leave no blanks behind.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}
