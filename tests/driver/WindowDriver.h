// Drives windows from outside, purely through the Win32 API: from another thread of the
// test program or from another process. Texts are ANSI (code page 936) bytes.
// Every wait polls its condition until a timeout; nothing waits a fixed time.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace driver {

// Wine is slow to bring up windows, above all in the first seconds of a program.
constexpr DWORD kDefaultTimeoutMs = 20000;

// Polls `condition` until it holds (true) or the timeout passes (false).
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = kDefaultTimeoutMs);

// Which top-level window to wait for; empty / 0 fields match anything.
struct WindowQuery {
    std::string caption;
    std::string className;
    DWORD processId = 0;
    HWND exclude = nullptr;  // e.g. the dialog itself, when waiting for a box over it
};

// The first visible top-level window matching `query`, or nullptr after the timeout.
HWND WaitForWindow(const WindowQuery& query, DWORD timeoutMs = kDefaultTimeoutMs);
HWND WaitForWindow(const std::string& caption, DWORD processId = 0,
                   DWORD timeoutMs = kDefaultTimeoutMs);
// Waits until `window` is destroyed or hidden.
bool WaitForWindowGone(HWND window, DWORD timeoutMs = kDefaultTimeoutMs);

HWND FindChild(HWND parent, int id);

// A window's caption or a control's text (WM_GETTEXT, which crosses processes).
std::string GetText(HWND window);
// WM_SETTEXT: bypasses an edit's typing limit, as a paste from a program would.
bool SetText(HWND window, const std::string& text);
// One WM_CHAR per byte, as typing would: an edit's typing limit applies.
bool TypeChars(HWND window, const std::string& text);
// Posts a key press (WM_KEYDOWN/WM_KEYUP) to `window`, e.g. VK_RETURN to the focused control;
// true once the key went down.
bool PressKey(HWND window, UINT virtualKey);
// The control that has the keyboard focus in `window` (the window itself or one of its
// descendants), once it has it; nullptr after the timeout. A window is shown before its
// thread gives it the focus, and a key sent to the focus before then goes nowhere.
HWND WaitForFocusIn(HWND window, DWORD timeoutMs = kDefaultTimeoutMs);
// A key press as a user would type it into `window`: to its focused control, once it has one.
bool PressKeyInFocus(HWND window, UINT virtualKey);
// Clicks a button without waiting: the click may open a nested modal box.
bool Click(HWND button);
// The close box: WM_SYSCOMMAND SC_CLOSE, posted.
bool PressCloseBox(HWND window);

LONG GetStyle(HWND window);
LONG GetExStyle(HWND window);
bool IsEnabled(HWND window);
HWND GetOwner(HWND window);
RECT GetRect(HWND window);
std::string ClassNameOf(HWND window);
// The focused window of the thread that owns `window`.
HWND GetFocusOf(HWND window);
// An edit control's selection [start, end) in characters.
struct Selection {
    int start;
    int end;
};
Selection GetSelection(HWND edit);

// A message box: the system's "#32770" dialog with a static text and push buttons.
struct MessageBoxContent {
    std::string caption;
    std::string text;
    std::vector<int> buttonIds;  // the visible buttons, in creation order
    HICON icon = nullptr;        // the shown icon; only comparable within one process
    HWND owner = nullptr;
};
HWND WaitForMessageBox(DWORD processId, HWND exclude = nullptr, DWORD timeoutMs = kDefaultTimeoutMs);
MessageBoxContent ReadMessageBox(HWND box);
// Presses its OK button (clicks it, without waiting).
bool PressOk(HWND box);

// Every top-level window of `threadId`, e.g. to tidy up after a failed test.
std::vector<HWND> ThreadWindows(DWORD threadId);
// Every visible top-level window of `processId`.
std::vector<HWND> VisibleWindowsOf(DWORD processId);

}  // namespace driver
