// velkor-clean.exe's console on streams that show on no console: a pipe, a file. (On a
// console of its own it shows a window: the program's tests in VelkorCleanTest run it there.)
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "cli/system/win32/WinConsole.h"

namespace {

// A standard handle put on another for as long as it lives; the C runtime's own streams,
// which the test's report goes to, keep theirs.
class StdHandleOn {
public:
    StdHandleOn(DWORD which, HANDLE handle) : which_(which), saved_(GetStdHandle(which)) {
        set_ = SetStdHandle(which, handle) != 0;
    }
    ~StdHandleOn() {
        if (set_) SetStdHandle(which_, saved_);
    }
    StdHandleOn(const StdHandleOn&) = delete;
    StdHandleOn& operator=(const StdHandleOn&) = delete;
    bool Set() const { return set_; }

private:
    DWORD which_;
    HANDLE saved_;
    bool set_ = false;
};

// A handle closed when the test is done with it.
struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE && value != nullptr) CloseHandle(value);
    }
};

TEST(WinConsoleTest, APipeOrAFileHasNoColumnsAndShowsNoColour) {
    Handle pipeRead, pipeWrite, file;
    ASSERT_TRUE(CreatePipe(&pipeRead.value, &pipeWrite.value, nullptr, 0));
    char folder[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, folder));
    ASSERT_NE(0u, GetTempFileNameA(folder, "vlk", 0, path));
    file.value = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file.value);

    WinConsole console;
    const StdHandleOn out(STD_OUTPUT_HANDLE, pipeWrite.value);
    const StdHandleOn err(STD_ERROR_HANDLE, file.value);
    ASSERT_TRUE(out.Set() && err.Set());
    EXPECT_EQ(0u, console.TerminalWidth(Stream::kOut));
    EXPECT_FALSE(console.EnableColour(Stream::kOut));
    EXPECT_EQ(0u, console.TerminalWidth(Stream::kErr));
    EXPECT_FALSE(console.EnableColour(Stream::kErr));
}

// The PIN goes in the ANSI code page's bytes, those that the dialog's GetWindowTextA gives.
// Under UTF-8 (and GB18030) every character encodes, and Windows takes no best-fit flag and no
// lpUsedDefaultChar there: asked with them, it refuses every PIN.
TEST(WinConsoleTest, ThePinIsEncodedAsTheDialogGetsItUnderEveryCodePage) {
    const struct {
        UINT codePage;
        DWORD flags;
        bool refuseDefaultChar;
    } choices[] = {{936, WC_NO_BEST_FIT_CHARS, true},
                   {1252, WC_NO_BEST_FIT_CHARS, true},
                   {932, WC_NO_BEST_FIT_CHARS, true},
                   {CP_UTF8, 0, false},
                   {54936, 0, false}};
    for (const auto& c : choices) {
        const PinEncoding encoding = PinEncodingFor(c.codePage);
        EXPECT_EQ(c.flags, encoding.flags) << c.codePage;
        EXPECT_EQ(c.refuseDefaultChar, encoding.refuseDefaultChar) << c.codePage;
    }

    const std::u16string pin = u"\u5bc6\u7801" u"1234";  // 密码1234
    const struct {
        UINT codePage;
        bool encodes;
        std::string bytes;
    } encodings[] = {{936, true, "\xc3\xdc\xc2\xeb" "1234"},
                     {CP_UTF8, true, "\xe5\xaf\x86\xe7\xa0\x81" "1234"},
                     {1252, false, ""}};
    for (const auto& c : encodings) {
        char out[32];
        std::size_t length = 99;
        EXPECT_EQ(c.encodes, EncodePinInCodePage(c.codePage, pin.data(), pin.size(), out, sizeof out, length))
            << c.codePage;
        EXPECT_EQ(c.bytes, std::string(out, c.encodes ? length : 0)) << c.codePage;
        if (!c.encodes) EXPECT_EQ(std::string(sizeof out, '\0'), std::string(out, sizeof out)) << "left unwiped";
    }
}

// Run on its own under the ANSI code page 65001 (Wine takes it from a locale without an ANSI
// code page of its own: tests/cli/CMakeLists.txt): the console's PIN has the bytes that the
// dialog's PIN field gives through GetWindowTextA, a character outside the BMP too.
TEST(WinConsoleUtf8, ThePinHasTheBytesOfTheDialogsField) {
    ASSERT_EQ(static_cast<UINT>(CP_UTF8), GetACP());
    const HWND field = CreateWindowExW(0, L"EDIT", L"", 0, 0, 0, 100, 20, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, field);
    for (const std::u16string& pin : {std::u16string(u"\u5bc6\u7801" u"1234"), std::u16string(u"\U00020000" u"12")}) {
        ASSERT_TRUE(SetWindowTextW(field, reinterpret_cast<const wchar_t*>(pin.c_str())));
        char fieldBytes[64] = {};
        const int fieldLength = GetWindowTextA(field, fieldBytes, sizeof fieldBytes);
        char consoleBytes[64];
        std::size_t consoleLength = 0;
        WinConsole console;
        EXPECT_TRUE(console.EncodePin(pin.data(), pin.size(), consoleBytes, sizeof consoleBytes, consoleLength));
        EXPECT_EQ(std::string(fieldBytes, static_cast<std::size_t>(fieldLength)),
                  std::string(consoleBytes, consoleLength));
    }
    DestroyWindow(field);
}

}  // namespace
