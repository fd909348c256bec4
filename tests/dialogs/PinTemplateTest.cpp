// The PIN prompt's template as compiled into the program: the resource compiler must not
// add styles, and the texts must be proper UTF-16.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "DialogTemplate.h"
#include "res/resource.h"

namespace {

// The template is loaded anew for each test, and a failed ASSERT_ in SetUp keeps the test body
// from running on an empty one.
class PinTemplate : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(driver::LoadDialogTemplate(nullptr, IDD_PIN_DIALOG,
                                               MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), m_template))
            << "no readable Chinese (PRC) dialog " << IDD_PIN_DIALOG;
    }

    driver::DialogTemplate m_template;
};

TEST_F(PinTemplate, HeaderIsExactlyAsDesigned) {
    EXPECT_EQ(0u, m_template.exStyle);
    // The point size and typeface below are read only when this style includes DS_SETFONT; without
    // it they would keep their defaults.
    EXPECT_EQ(0x80C800C8u, m_template.style);
    EXPECT_EQ(4, m_template.itemCount);
    EXPECT_EQ(0, m_template.x);
    EXPECT_EQ(0, m_template.y);
    EXPECT_EQ(173, m_template.cx);
    EXPECT_EQ(81, m_template.cy);
    EXPECT_EQ(u"", m_template.menu);
    EXPECT_EQ(u"", m_template.windowClass);
    EXPECT_EQ(u"\u9a8c\u8bc1\u5bc6\u7801", m_template.caption);  // "验证密码"
    EXPECT_EQ(8, m_template.pointSize);
    EXPECT_EQ(u"MS Shell Dlg", m_template.typeface);
}

TEST_F(PinTemplate, ControlsInTabOrder) {
    // The vectors are compared item by item in template order, so swapping two controls fails even
    // if nothing else changed. The columns are exStyle, style, x, y, cx, cy, id, class and title.
    // An extended template stores ids in 32 bits, hence the eight-digit id of the label.
    const std::vector<driver::DialogItem> expected = {
        {0, 0x508100A0, 102, 19, 49, 14, IDC_EDIT_PIN, u"#129", u""},        // Edit
        {0, 0x50010001, 21, 48, 50, 14, IDOK, u"#128", u"\u786e\u5b9a"},      // "确定"
        {0, 0x50010000, 101, 48, 50, 14, IDCANCEL, u"#128", u"\u53d6\u6d88"},  // "取消"
        {0, 0x50020000, 22, 21, 80, 8, 0xFFFFFFFF, u"#130",                    // Static
         u"Orvane\u8bc1\u4e66\u5bc6\u7801(PIN\u7801):"},  // "Orvane证书密码(PIN码):"
    };
    EXPECT_EQ(expected, m_template.items);
}

}  // namespace
