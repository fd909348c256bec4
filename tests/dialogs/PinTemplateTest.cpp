// The PIN prompt's template as compiled into the program: the resource compiler must not
// add styles, and the texts must be proper UTF-16.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "res/resource.h"

namespace {

// Reads a DLGTEMPLATEEX: fixed fields, then variable-length strings on WORD boundaries and
// items on DWORD boundaries.
class TemplateReader {
public:
    TemplateReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}

    WORD Word() { return Read<WORD>(); }
    DWORD Dword() { return Read<DWORD>(); }
    short Short() { return Read<short>(); }

    // A string, or an ordinal written as "#<number>".
    std::u16string SzOrOrdinal() {
        if (Peek<WORD>() == 0xFFFF) {
            Word();
            return u"#" + Number(Word());
        }
        std::u16string text;
        while (WORD c = Word()) text += static_cast<char16_t>(c);
        return text;
    }
    void AlignDword() { m_offset = (m_offset + 3) & ~size_t{3}; }
    void Skip(size_t bytes) { m_offset += bytes; }
    bool Overrun() const { return m_offset > m_size; }

private:
    template <typename T>
    T Peek() const {
        T value = {};
        if (m_offset + sizeof(T) <= m_size) std::memcpy(&value, m_data + m_offset, sizeof(T));
        return value;
    }
    template <typename T>
    T Read() {
        const T value = Peek<T>();
        m_offset += sizeof(T);
        return value;
    }
    static std::u16string Number(WORD value) {
        std::u16string text;
        for (char c : std::to_string(value)) text += static_cast<char16_t>(c);
        return text;
    }

    const BYTE* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

struct Item {
    DWORD exStyle;
    DWORD style;
    short x, y, cx, cy;
    DWORD id;
    std::u16string windowClass;
    std::u16string title;
};

bool operator==(const Item& a, const Item& b) {
    return a.exStyle == b.exStyle && a.style == b.style && a.x == b.x && a.y == b.y &&
           a.cx == b.cx && a.cy == b.cy && a.id == b.id && a.windowClass == b.windowClass &&
           a.title == b.title;
}

void PrintTo(const Item& item, std::ostream* out) {
    *out << "{id " << static_cast<int>(item.id) << ", style 0x" << std::hex << item.style
         << ", ex 0x" << item.exStyle << std::dec << ", " << item.x << "," << item.y << " "
         << item.cx << "x" << item.cy << ", title length " << item.title.size() << "}";
}

class PinTemplate : public testing::Test {
protected:
    void SetUp() override {
        HRSRC resource = FindResourceExA(nullptr, MAKEINTRESOURCEA(5) /* RT_DIALOG */,
                                         MAKEINTRESOURCEA(IDD_PIN_DIALOG),
                                         MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
        ASSERT_NE(nullptr, resource) << "no Chinese (PRC) dialog " << IDD_PIN_DIALOG;
        m_size = SizeofResource(nullptr, resource);
        m_data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
        ASSERT_NE(nullptr, m_data);
    }

    const BYTE* m_data = nullptr;
    size_t m_size = 0;
};

TEST_F(PinTemplate, HeaderIsExactlyAsDesigned) {
    TemplateReader reader(m_data, m_size);
    EXPECT_EQ(1, reader.Word());       // dlgVer
    EXPECT_EQ(0xFFFF, reader.Word());  // signature: an extended template
    reader.Dword();                    // helpID
    EXPECT_EQ(0u, reader.Dword());     // exStyle
    EXPECT_EQ(0x80C800C8u, reader.Dword());
    EXPECT_EQ(4, reader.Word());       // controls
    EXPECT_EQ(0, reader.Short());
    EXPECT_EQ(0, reader.Short());
    EXPECT_EQ(173, reader.Short());
    EXPECT_EQ(81, reader.Short());
    EXPECT_EQ(u"", reader.SzOrOrdinal());  // menu
    EXPECT_EQ(u"", reader.SzOrOrdinal());  // class
    EXPECT_EQ(u"\u9a8c\u8bc1\u5bc6\u7801", reader.SzOrOrdinal());  // "验证密码"
    EXPECT_EQ(8, reader.Word());  // point size
    reader.Word();                // weight
    reader.Skip(2);               // italic, charset
    EXPECT_EQ(u"MS Shell Dlg", reader.SzOrOrdinal());
    EXPECT_FALSE(reader.Overrun());
}

TEST_F(PinTemplate, ControlsInTabOrder) {
    TemplateReader reader(m_data, m_size);
    reader.Skip(2 + 2 + 4 + 4 + 4 + 2 + 4 * 2);
    for (int i = 0; i < 3; ++i) reader.SzOrOrdinal();  // menu, class, caption
    reader.Skip(2 + 2 + 2);
    reader.SzOrOrdinal();  // font

    std::vector<Item> items;
    for (int i = 0; i < 4; ++i) {
        reader.AlignDword();
        Item item;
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
        reader.Skip(reader.Word());  // creation data
        items.push_back(item);
    }
    EXPECT_FALSE(reader.Overrun());

    const std::vector<Item> expected = {
        {0, 0x508100A0, 102, 19, 49, 14, IDC_EDIT_PIN, u"#129", u""},        // Edit
        {0, 0x50010001, 21, 48, 50, 14, IDOK, u"#128", u"\u786e\u5b9a"},      // "确定"
        {0, 0x50010000, 101, 48, 50, 14, IDCANCEL, u"#128", u"\u53d6\u6d88"},  // "取消"
        {0, 0x50020000, 22, 21, 80, 8, 0xFFFFFFFF, u"#130",                    // Static
         u"Orvane\u8bc1\u4e66\u5bc6\u7801(PIN\u7801):"},  // "Orvane证书密码(PIN码):"
    };
    EXPECT_EQ(expected, items);
}

}  // namespace
