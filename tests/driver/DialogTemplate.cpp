/*
 * Turns the bytes of an extended dialog template into plain structs that tests can compare.
 * LoadDialogTemplate finds the resource and hands its bytes to ParseDialogTemplate, which reads
 * the header and then each item through one TemplateReader. The format has no offsets, so every
 * field must be read in order, even those that are thrown away. Reading past the end gives zeros
 * and is remembered, so one check at the end of parsing covers all the reads before it.
 */
#include "DialogTemplate.h"

#include <cstring>

namespace driver {
namespace {

// Variable-length strings sit on WORD boundaries and items on DWORD boundaries.
class TemplateReader {
public:
    // Borrows the bytes without copying them, so they must outlive the reader.
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    WORD Word() { return Read<WORD>(); }
    DWORD Dword() { return Read<DWORD>(); }
    short Short() { return Read<short>(); }

    // A string, or an ordinal written as "#<number>".
    std::u16string SzOrOrdinal() {
        // The first word is only peeked at, since in a string it is already a character. 0xFFFF
        // followed by 0x0080 gives "#128", and a lone zero word gives an empty string.
        if (Peek<WORD>() == 0xFFFF) {
            Word();
            return u"#" + Number(Word());
        }
        std::u16string text;
        while (!Overrun()) {
            const WORD c = Word();
            if (c == 0) break;
            text += static_cast<char16_t>(c);
        }
        return text;
    }
    // Rounds up to a multiple of four counted from the start of the template: 5 becomes 8, and 8
    // stays.
    void AlignDword() { offset_ = (offset_ + 3) & ~size_t{3}; }
    void Skip(size_t bytes) { offset_ += bytes; }
    // An offset equal to the size is a template that ends exactly with its data, so only a greater
    // one counts.
    bool Overrun() const { return offset_ > size_; }

private:
    template <typename T>
    T Peek() const {
        // Copied with memcpy because a DWORD may lie on an address that is not a multiple of four.
        // Beyond the end the value stays zero.
        T value = {};
        if (offset_ + sizeof(T) <= size_) std::memcpy(&value, data_ + offset_, sizeof(T));
        return value;
    }
    template <typename T>
    T Read() {
        const T value = Peek<T>();
        // Moves on even when the value did not fit, which is what makes Overrun true from then on.
        offset_ += sizeof(T);
        return value;
    }
    static std::u16string Number(WORD value) {
        std::u16string text;
        for (char c : std::to_string(value)) text += static_cast<char16_t>(c);
        return text;
    }

    const BYTE* data_;
    size_t size_;
    size_t offset_ = 0;
};

DialogItem ReadItem(TemplateReader& reader) {
    DialogItem item;
    // Padding is skipped before an item and not after it, as the last item need not be followed by
    // any.
    reader.AlignDword();
    reader.Dword();  // helpID
    item.exStyle = reader.Dword();
    item.style = reader.Dword();
    item.x = reader.Short();
    item.y = reader.Short();
    item.cx = reader.Short();
    item.cy = reader.Short();
    item.id = reader.Dword();
    item.windowClass = reader.SzOrOrdinal();
    item.title = reader.SzOrOrdinal();
    // The count is read first, which moves past it, and then that many bytes are skipped to reach
    // the next item.
    reader.Skip(reader.Word());  // creation data
    return item;
}

}  // namespace

bool operator==(const DialogItem& a, const DialogItem& b) {
    return a.exStyle == b.exStyle && a.style == b.style && a.x == b.x && a.y == b.y && a.cx == b.cx &&
           a.cy == b.cy && a.id == b.id && a.windowClass == b.windowClass && a.title == b.title;
}

// The title appears only as its length, since a char16_t string has no ready output to a narrow
// stream. The cast shows the id 0xFFFFFFFF as -1.
void PrintTo(const DialogItem& item, std::ostream* out) {
    *out << "{id " << static_cast<int>(item.id) << ", style 0x" << std::hex << item.style << ", ex 0x"
         << item.exStyle << std::dec << ", " << item.x << "," << item.y << " " << item.cx << "x" << item.cy
         << ", title length " << item.title.size() << "}";
}

bool ParseDialogTemplate(const BYTE* data, size_t size, DialogTemplate& out) {
    TemplateReader reader(data, size);
    out.version = reader.Word();
    out.signature = reader.Word();
    // An older, non-extended template starts with its style instead and is turned away here. On a
    // false return, `out` may be partly filled.
    if (out.version != 1 || out.signature != 0xFFFF) return false;
    reader.Dword();  // helpID
    out.exStyle = reader.Dword();
    out.style = reader.Dword();
    out.itemCount = reader.Word();
    out.x = reader.Short();
    out.y = reader.Short();
    out.cx = reader.Short();
    out.cy = reader.Short();
    out.menu = reader.SzOrOrdinal();
    out.windowClass = reader.SzOrOrdinal();
    out.caption = reader.SzOrOrdinal();
    // Without this style the font fields are missing from the data, and reading them would shift
    // every item after them.
    if (out.style & DS_SETFONT) {
        out.pointSize = reader.Word();
        out.weight = reader.Word();
        reader.Skip(2);  // italic, charset
        out.typeface = reader.SzOrOrdinal();
    }
    out.items.clear();
    // The count comes from the data, so the loop also stops at an overrun and a wrong count cannot
    // make it run on.
    for (WORD i = 0; i < out.itemCount && !reader.Overrun(); ++i) out.items.push_back(ReadItem(reader));
    return !reader.Overrun();
}

bool LoadDialogTemplate(HMODULE module, WORD id, WORD language, DialogTemplate& out) {
    HRSRC resource = FindResourceExA(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(id), language);
    if (!resource) return false;
    // The pointer leads into the loaded module itself, so nothing is freed, and parsing copies out
    // what is kept.
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    return data && ParseDialogTemplate(data, SizeofResource(module, resource), out);
}

}  // namespace driver
