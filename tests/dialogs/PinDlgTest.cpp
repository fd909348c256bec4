// The PIN prompt, run with DoModal on the test thread and worked by the driver from a second
// thread as a user would: typing limit, length check in bytes, OK/Cancel routes, ownership.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "../framework/TestMainWindow.h"
#include "ModalTest.h"
#include "WindowDriver.h"
#include "dialogs/PinDlg.h"
#include "res/resource.h"

namespace {

// Chinese text is given as bytes of code page 936, two to a character, so the four characters here
// are 8 bytes.
const char kCaption[] = "\xd1\xe9\xd6\xa4\xc3\xdc\xc2\xeb";  // "验证密码"
// "请输入不多于 8 个的字符。"
const char kTooLong[] =
    "\xc7\xeb\xca\xe4\xc8\xeb\xb2\xbb\xb6\xe0\xd3\xda 8 \xb8\xf6\xb5\xc4\xd7\xd6\xb7\xfb\xa1\xa3";
const char kProgramName[] = "dialogs_tests";
const char kFourChinese[] = "\xd2\xbb\xb6\xfe\xc8\xfd\xcb\xc4";          // "一二三四", 8 bytes
const char kFiveChinese[] = "\xd2\xbb\xb6\xfe\xc8\xfd\xcb\xc4\xce\xe5";  // "一二三四五", 10 bytes

HWND PinField(HWND prompt) { return driver::FindChild(prompt, IDC_EDIT_PIN); }

// The prompt once it takes keys: shown, with the focus given to its field. A key sent to
// the focus before then would go nowhere.
HWND WaitForPrompt() {
    // When no window turns up, the null handle skips the focus wait and is returned as it is, so
    // both failures reach the callers as null and one ASSERT_NE covers them.
    HWND prompt = driver::WaitForWindow(kCaption, GetCurrentProcessId());
    if (prompt && !driver::WaitUntil([&] { return driver::GetFocusOf(prompt) == PinField(prompt); })) return nullptr;
    return prompt;
}

// Also used where OK is refused, so a click does not imply that the prompt closes.
void ClickOk(HWND prompt) { driver::Click(driver::FindChild(prompt, IDOK)); }

TEST(PinDlg, TypingStopsAtEightCharacters) {
    CPinDlg dialog;
    // DoModal holds this thread until the prompt closes, so the second lambda has to end by
    // closing it. A failed ASSERT_ in that lambda leaves the lambda only, not the test.
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND prompt = WaitForPrompt();
        ASSERT_NE(nullptr, prompt);
        HWND field = PinField(prompt);
        EXPECT_EQ(8, SendMessageA(field, EM_GETLIMITTEXT, 0, 0));
        // Nine characters are typed against a limit of eight: the field drops the 9 and keeps the
        // first eight, and OK then accepts them without a warning.
        driver::TypeChars(field, "123456789");
        EXPECT_EQ("12345678", driver::GetText(field));
        ClickOk(prompt);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_STREQ("12345678", dialog.m_strPin);
}

// Each parameter is the PIN as bytes, and the same bytes must come back in m_strPin.
class PinAccepted : public testing::TestWithParam<std::string> {};

// Up to eight bytes pass, whatever their characters.
TEST_P(PinAccepted, OkReturnsThePin) {
    CPinDlg dialog;
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND prompt = WaitForPrompt();
        ASSERT_NE(nullptr, prompt);
        ASSERT_TRUE(driver::SetText(PinField(prompt), GetParam()));
        ClickOk(prompt);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(GetParam(), std::string(dialog.m_strPin));
}

// The mixed value is 2 + 2 + 2 + 2 = 8 bytes in six characters. Its literal is split because the b
// of "b2" would otherwise be read as a further hex digit of \xbb. The empty string shows that OK
// also accepts an empty field.
INSTANTIATE_TEST_SUITE_P(Pins, PinAccepted,
                         testing::Values(std::string("12345678"), std::string(kFourChinese),
                                         std::string("a1\xd2\xbb" "b2\xb6\xfe"), std::string()));

// These values have to reach the length check behind OK, which typing cannot do, since the field
// stops taking keys at its limit.
class PinRejected : public testing::TestWithParam<std::string> {};

// Over eight bytes: a warning, then back in the field with the text selected, prompt open.
TEST_P(PinRejected, WarnsAndReturnsToTheField) {
    CPinDlg dialog;
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND prompt = WaitForPrompt();
        ASSERT_NE(nullptr, prompt);
        HWND field = PinField(prompt);
        // Put in as a whole, the text may exceed the typing limit; the comparison after the
        // warning confirms that the field really held all of it.
        ASSERT_TRUE(driver::SetText(field, GetParam()));
        ClickOk(prompt);

        HWND box = driver::WaitForMessageBox(GetCurrentProcessId(), prompt);
        ASSERT_NE(nullptr, box);
        // Everything is copied out while the box is still open, as its handle and controls are
        // gone once OK is pressed.
        const driver::MessageBoxContent content = driver::ReadMessageBox(box);
        EXPECT_EQ(kTooLong, content.text);
        EXPECT_EQ(kProgramName, content.caption);
        // LoadIcon returns a shared handle for a system icon, so comparing handles is enough to
        // identify the picture.
        EXPECT_EQ(LoadIconA(nullptr, IDI_WARNING), content.icon);
        EXPECT_EQ(std::vector<int>{IDOK}, content.buttonIds);
        EXPECT_EQ(nullptr, content.owner);  // no main window in this test
        driver::PressOk(box);
        // The focus is checked only after the box has gone, because it cannot return to the field
        // before that.
        ASSERT_TRUE(driver::WaitForWindowGone(box));

        EXPECT_TRUE(driver::WaitUntil([&] { return driver::GetFocusOf(prompt) == field; }));
        // The length is asked of the control, since GetParam().size() counts bytes and need not
        // match the positions that the selection uses. Index 0 names the line holding the first
        // character, which in a single-line field is the whole text.
        const int length = static_cast<int>(SendMessageA(field, EM_LINELENGTH, 0, 0));
        const driver::Selection selection = driver::GetSelection(field);
        EXPECT_EQ(0, selection.start);
        EXPECT_EQ(length, selection.end);
        EXPECT_TRUE(IsWindowVisible(prompt));
        EXPECT_EQ(GetParam(), driver::GetText(field));
        // The refused OK left DoModal running, so the prompt is cancelled to end it; IDCANCEL
        // below also shows that the earlier OK did not count as a result.
        driver::Click(driver::FindChild(prompt, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, result);
}

// The values are 9 bytes in nine characters, 10 bytes in five, and 7 + 2 = 9 bytes in eight. A
// check that counted characters would let the last two through.
INSTANTIATE_TEST_SUITE_P(Pins, PinRejected,
                         testing::Values(std::string("123456789"), std::string(kFiveChinese),
                                         std::string("1234567\xd2\xbb")));

// The name serves both failure messages and the test's own name, so it must be unique and hold
// only letters, digits or underscores. The action is a plain function pointer, so its lambda
// cannot capture anything.
struct CancelCase {
    const char* name;
    void (*cancel)(HWND prompt);
};

// GoogleTest finds this overload through the argument's namespace and prints the name in place of
// the struct's raw bytes.
void PrintTo(const CancelCase& cancelCase, std::ostream* out) { *out << cancelCase.name; }

class PinCancelled : public testing::TestWithParam<CancelCase> {};

// Cancelling never takes over what was typed.
TEST_P(PinCancelled, ReturnsCancelWithoutThePin) {
    CPinDlg dialog;
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND prompt = WaitForPrompt();
        ASSERT_NE(nullptr, prompt);
        // Four characters are a PIN that OK would accept, so an empty m_strPin afterwards is due
        // to the cancelling and not to the length check.
        driver::TypeChars(PinField(prompt), "1234");
        GetParam().cancel(prompt);
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_STREQ("", dialog.m_strPin);
}

// The last argument replaces the numeric suffix, giving names such as
// Ways/PinCancelled.ReturnsCancelWithoutThePin/Escape.
INSTANTIATE_TEST_SUITE_P(
    Ways, PinCancelled,
    testing::Values(
        CancelCase{"CancelButton", [](HWND p) { driver::Click(driver::FindChild(p, IDCANCEL)); }},
        CancelCase{"Escape", [](HWND p) { EXPECT_TRUE(driver::PressKeyInFocus(p, VK_ESCAPE)); }},
        CancelCase{"CloseBox", [](HWND p) { driver::PressCloseBox(p); }}),
    [](const testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

TEST(PinDlg, EnterInTheFieldConfirms) {
    CPinDlg dialog;
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND prompt = WaitForPrompt();
        ASSERT_NE(nullptr, prompt);
        HWND field = PinField(prompt);
        driver::TypeChars(field, "4321");
        // Enter is sent to the field itself, so this makes sure that the field is also where a
        // user's key would go.
        ASSERT_EQ(field, driver::GetFocusOf(prompt));
        driver::PressKey(field, VK_RETURN);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_STREQ("4321", dialog.m_strPin);
}

TEST(PinDlg, FieldIsFocusedAndMasked) {
    CPinDlg dialog;
    driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND prompt = WaitForPrompt();
        ASSERT_NE(nullptr, prompt);
        HWND field = PinField(prompt);
        EXPECT_TRUE(driver::WaitUntil([&] { return driver::GetFocusOf(prompt) == field; }));
        EXPECT_TRUE(driver::GetStyle(field) & ES_PASSWORD);
        // A password character of zero would mean that the field shows its text in the clear, so
        // the style bit alone is not enough.
        EXPECT_NE(0, SendMessageA(field, EM_GETPASSWORDCHAR, 0, 0));
        driver::Click(driver::FindChild(prompt, IDCANCEL));
    });
}

TEST(PinDlg, OverTheMainWindowIsCentredAndBlocksIt) {
    // The main window exists before the prompt and outlives it, so that its enabled state can be
    // checked again after DoModal returns.
    TestMainWindow mainWindow({60, 80, 700, 560});
    CPinDlg dialog;
    driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND prompt = WaitForPrompt();
        ASSERT_NE(nullptr, prompt);
        EXPECT_EQ(mainWindow.hwnd(), driver::GetOwner(prompt));
        EXPECT_FALSE(driver::IsEnabled(mainWindow.hwnd()));
        const POINT expected = CentreOf(driver::GetRect(mainWindow.hwnd()));
        const POINT actual = CentreOf(driver::GetRect(prompt));
        // Halving an odd width or height loses half a pixel, so the two centres may differ by one.
        EXPECT_LE(std::abs(expected.x - actual.x), 1);
        EXPECT_LE(std::abs(expected.y - actual.y), 1);

        // The warning belongs to the prompt, which it blocks meanwhile.
        driver::SetText(PinField(prompt), "123456789");
        ClickOk(prompt);
        HWND box = driver::WaitForMessageBox(GetCurrentProcessId(), prompt);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(prompt, driver::GetOwner(box));
        EXPECT_FALSE(driver::IsEnabled(prompt));
        driver::PressOk(box);
        // The prompt is enabled again on its own thread as the box closes, so this is polled and
        // not read once.
        EXPECT_TRUE(driver::WaitUntil([&] { return driver::IsEnabled(prompt); }));
        // Closing the warning frees only the prompt; the main window stays blocked until the
        // prompt itself ends.
        EXPECT_FALSE(driver::IsEnabled(mainWindow.hwnd()));
        driver::Click(driver::FindChild(prompt, IDCANCEL));
    });
    EXPECT_TRUE(driver::IsEnabled(mainWindow.hwnd()));
}

}  // namespace
