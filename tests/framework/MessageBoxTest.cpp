// AfxMessageBox (caption, icon, buttons, owner) and the %1 formatter.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ModalTest.h"
#include "TestIds.h"
#include "TestMainWindow.h"
#include "WindowDriver.h"
#include "framework/FrameworkIds.h"
#include "framework/MessageBox.h"

namespace {

// The test program's file name without ".exe".
const char kProgramName[] = "framework_tests";

// Shows the box on this thread, reads it from the driver's and presses OK.
driver::MessageBoxContent ShowAndRead(const std::function<int()>& show, int* result = nullptr) {
    // The lambda fills `content` while `show` blocks in the box, and its OK press is what lets
    // `show` return. A failed ASSERT leaves only the lambda, so the caller then gets `content`
    // untouched.
    driver::MessageBoxContent content;
    const int shown = driver::RunModal(show, [&] {
        HWND box = driver::WaitForMessageBox(GetCurrentProcessId());
        ASSERT_NE(nullptr, box);
        content = driver::ReadMessageBox(box);
        driver::PressOk(box);
    });
    if (result) *result = shown;
    return content;
}

struct IconCase {
    const char* name;
    UINT type;
    LPCSTR expectedIcon;
};

void PrintTo(const IconCase& iconCase, std::ostream* out) { *out << iconCase.name; }

class AfxMessageBoxIcon : public testing::TestWithParam<IconCase> {};

TEST_P(AfxMessageBoxIcon, WarningUnlessTheCallerChoseAnIcon) {
    int result = 0;
    const driver::MessageBoxContent box =
        ShowAndRead([] { return AfxMessageBox("Token text", GetParam().type); }, &result);
    // System icons loaded with a null instance are shared: loading the same one again yields the
    // same handle, so comparing handles is enough.
    EXPECT_EQ(LoadIconA(nullptr, GetParam().expectedIcon), box.icon);
    EXPECT_EQ("Token text", box.text);
    EXPECT_EQ(kProgramName, box.caption);
    EXPECT_EQ(std::vector<int>{IDOK}, box.buttonIds);
    EXPECT_EQ(IDOK, result);
}

// MB_OK is zero and carries no icon bits, so NoIcon expects the warning icon to be filled in,
// while Information and Error must keep the icon they ask for.
INSTANTIATE_TEST_SUITE_P(
    Types, AfxMessageBoxIcon,
    testing::Values(IconCase{"NoIcon", MB_OK, IDI_WARNING},
                    IconCase{"Warning", MB_ICONWARNING, IDI_WARNING},
                    IconCase{"Information", MB_ICONINFORMATION, IDI_INFORMATION},
                    IconCase{"Error", MB_ICONERROR, IDI_ERROR}),
    [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

TEST(AfxMessageBox, WithoutAMainWindowHasNoOwner) {
    // A main window still registered at this point would become the owner and spoil the result.
    ASSERT_EQ(nullptr, AfxGetMainWnd());
    const driver::MessageBoxContent box = ShowAndRead([] { return AfxMessageBox("x"); });
    EXPECT_EQ(nullptr, box.owner);
}

TEST(AfxMessageBox, IsOwnedByTheMainWindow) {
    TestMainWindow mainWindow({40, 60, 640, 460});
    const driver::MessageBoxContent box = ShowAndRead([] { return AfxMessageBox("x"); });
    EXPECT_EQ(mainWindow.hwnd(), box.owner);
    // A modal box disables its owner while it is open; the owner must take input again once the
    // box is gone.
    EXPECT_TRUE(driver::IsEnabled(mainWindow.hwnd()));
}

struct FormatCase {
    UINT id;
    const char* argument;
    std::string expected;
};

// The cases below get no name generator, so gtest numbers them and this text tells one from
// another.
void PrintTo(const FormatCase& formatCase, std::ostream* out) {
    *out << "string " << formatCase.id << " with \"" << formatCase.argument << "\"";
}

class FormatString1 : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatString1, ReplacesEveryPlaceholder) {
    // Starts non-empty so that leftovers would show: for IDS_MISSING the result must be empty, not
    // the previous text.
    CString result("previous text");
    AfxFormatString1(result, GetParam().id, GetParam().argument);
    EXPECT_EQ(GetParam().expected, std::string(result));
}

// IDS_FORMAT_TWICE gives "x and x" for "x" and " and " for an empty argument: only the
// placeholders go. In IDS_FORMAT_CHINESE the "8" is a literal of its own because a hex escape
// takes in every hex digit that follows it.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormatString1,
    testing::Values(
        // "请输入不多于 8 个的字符。"
        FormatCase{IDP_TEXT_TOO_LONG, "8",
                   "\xc7\xeb\xca\xe4\xc8\xeb\xb2\xbb\xb6\xe0\xd3\xda 8 "
                   "\xb8\xf6\xb5\xc4\xd7\xd6\xb7\xfb\xa1\xa3"},
        FormatCase{IDP_TEXT_TOO_LONG, "12",
                   "\xc7\xeb\xca\xe4\xc8\xeb\xb2\xbb\xb6\xe0\xd3\xda 12 "
                   "\xb8\xf6\xb5\xc4\xd7\xd6\xb7\xfb\xa1\xa3"},
        FormatCase{IDS_FORMAT_TWICE, "x", "x and x"},
        FormatCase{IDS_FORMAT_EDGES, "long argument", "long argument-long argument"},
        FormatCase{IDS_FORMAT_NONE, "x", "no placeholder"},
        FormatCase{IDS_FORMAT_CHINESE, "8", "\xb9\xb2" "8" "\xce\xbb"},  // "共8位"
        FormatCase{IDS_FORMAT_TWICE, "", " and "},
        FormatCase{IDS_MISSING, "x", ""}));

}  // namespace
