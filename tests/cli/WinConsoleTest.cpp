// velkor-clean.exe's console on streams that show on no console: a pipe, a file. (On a
// console of its own it shows a window: the program's tests in VelkorCleanTest run it there.)
#include <gtest/gtest.h>
#include <windows.h>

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

}  // namespace
