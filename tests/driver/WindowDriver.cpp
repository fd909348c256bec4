/*
 * Finds windows, acts on them through messages and reads back their state. The WaitFor functions
 * repeat a check through WaitUntil; window searches enumerate the top-level windows and let
 * Matches decide. Text and selection queries go through Send, which needs an answer but gives up
 * on a hung window, while clicks and key presses are posted, so a modal box they open does not
 * block the caller. Nothing is kept between calls: enumeration callbacks hand their finds back
 * through the LPARAM.
 */
#include "WindowDriver.h"

namespace driver {
namespace {

constexpr DWORD kPollMs = 10;
// A window that does not answer within this long is taken as hung.
constexpr UINT kSendTimeoutMs = 10000;

// The return value says only whether the window answered. The message's own result goes to
// `result`, so an answer of 0 is not mistaken for a failure.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                               result ? result : &ignored) != 0;
}

// The caption as the system keeps it: sends nothing, so it works while the window's thread
// is busy.
std::string StoredCaption(HWND window) {
    wchar_t wide[512] = {};
    const int length = InternalGetWindowText(window, wide, 512);
    char text[1024] = {};
    // With an explicit length no terminator is written. At most 511 wide characters make 1022
    // double-byte bytes, so the zeroed buffer still ends in a NUL.
    WideCharToMultiByte(CP_ACP, 0, wide, length, text, sizeof(text) - 1, nullptr, nullptr);
    return text;
}

bool Matches(HWND window, const WindowQuery& query) {
    if (window == query.exclude || !IsWindowVisible(window)) return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (query.processId && processId != query.processId) return false;
    if (!query.className.empty() && ClassNameOf(window) != query.className) return false;
    return query.caption.empty() || StoredCaption(window) == query.caption;
}

struct Search {
    const WindowQuery* query;
    HWND found;
};

// Returning FALSE stops the enumeration at the first match. EnumWindows then returns FALSE as
// well, so callers look at `found` and not at its result.
BOOL CALLBACK FindMatching(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    if (!Matches(window, *search->query)) return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK Collect(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, &Collect, reinterpret_cast<LPARAM>(&children));
    return children;
}

}  // namespace

// The condition is tested before the clock, so a timeout of 0 still tests it once, and a change
// during the last sleep is still noticed.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(kPollMs);
    }
}

HWND WaitForWindow(const WindowQuery& query, DWORD timeoutMs) {
    Search search = {&query, nullptr};
    WaitUntil([&] {
        EnumWindows(&FindMatching, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    }, timeoutMs);
    return search.found;
}

HWND WaitForWindow(const std::string& caption, DWORD processId, DWORD timeoutMs) {
    WindowQuery query;
    query.caption = caption;
    query.processId = processId;
    return WaitForWindow(query, timeoutMs);
}

bool WaitForWindowGone(HWND window, DWORD timeoutMs) {
    return WaitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

HWND FindChild(HWND parent, int id) { return GetDlgItem(parent, id); }

std::string GetText(HWND window) {
    DWORD_PTR length = 0;
    if (!Send(window, WM_GETTEXTLENGTH, 0, 0, &length)) return {};
    // WM_GETTEXT counts the terminator in the buffer size but not in its result: "abc" needs 4
    // bytes and reports 3. The resize below drops the spare byte and whatever was not copied.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), &copied);
    text.resize(copied < length ? copied : length);
    return text;
}

bool SetText(HWND window, const std::string& text) {
    DWORD_PTR result = 0;
    return Send(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &result) && result;
}

bool TypeChars(HWND window, const std::string& text) {
    for (const char byte : text) {
        // Without the cast, a byte such as 0xD2 would be sign-extended into a huge WPARAM where
        // char is signed. The 1 is the repeat count.
        if (!Send(window, WM_CHAR, static_cast<unsigned char>(byte), 1)) return false;
    }
    return true;
}

bool PressKey(HWND window, UINT virtualKey) {
    // The scan code belongs in bits 16 to 23 and the repeat count in the low word: Enter, scan
    // code 0x1C, gives 0x001C0001. The release also sets bits 30 (was down) and 31 (going up),
    // giving 0xC01C0001.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC)) << 16;
    if (!PostMessageA(window, WM_KEYDOWN, virtualKey, scan | 1)) return false;
    // The press may already have closed the window (Escape, Enter): then the release has no
    // window to go to, as with a real keyboard.
    PostMessageA(window, WM_KEYUP, virtualKey, scan | 1 | (1u << 30) | (1u << 31));
    return true;
}

HWND WaitForFocusIn(HWND window, DWORD timeoutMs) {
    HWND focus = nullptr;
    const bool focused = WaitUntil([&] {
        focus = GetFocusOf(window);
        return focus != nullptr && (focus == window || IsChild(window, focus));
    }, timeoutMs);
    // After a timeout `focus` may hold a window outside `window` from the last poll, so it is
    // returned only when the condition held.
    return focused ? focus : nullptr;
}

bool PressKeyInFocus(HWND window, UINT virtualKey) {
    HWND focus = WaitForFocusIn(window);
    return focus != nullptr && PressKey(focus, virtualKey);
}

// PostMessage with a null window posts to the calling thread's own queue and succeeds, so a button
// that was not found must be refused first.
bool Click(HWND button) { return button && PostMessageA(button, BM_CLICK, 0, 0); }

bool PressCloseBox(HWND window) { return PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

LONG GetStyle(HWND window) { return GetWindowLongA(window, GWL_STYLE); }

LONG GetExStyle(HWND window) { return GetWindowLongA(window, GWL_EXSTYLE); }

bool IsEnabled(HWND window) { return IsWindowEnabled(window) != FALSE; }

HWND GetOwner(HWND window) { return GetWindow(window, GW_OWNER); }

RECT GetRect(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

std::string ClassNameOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof(name));
    return name;
}

// GetFocus sees only the calling thread's queue, so the owner thread's state is asked for instead.
// The call fails unless cbSize is set.
HWND GetFocusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

Selection GetSelection(HWND edit) {
    DWORD_PTR packed = 0;
    Send(edit, EM_GETSEL, 0, 0, &packed);
    // EM_GETSEL packs the start in the low word and the end in the high word: 0x00050002 becomes
    // {2, 5}.
    return {LOWORD(packed), HIWORD(packed)};
}

HWND WaitForMessageBox(DWORD processId, HWND exclude, DWORD timeoutMs) {
    WindowQuery query;
    // Ordinary dialogs have this class too, which is why a dialog under the box has to be passed
    // as `exclude`.
    query.className = "#32770";
    query.processId = processId;
    query.exclude = exclude;
    return WaitForWindow(query, timeoutMs);
}

MessageBoxContent ReadMessageBox(HWND box) {
    MessageBoxContent content;
    content.caption = StoredCaption(box);
    content.owner = GetOwner(box);
    for (HWND child : Children(box)) {
        // EnumChildWindows also visits deeper descendants; only the box's direct, visible children
        // count.
        if (GetParent(child) != box || !IsWindowVisible(child)) continue;
        const std::string className = ClassNameOf(child);
        if (lstrcmpiA(className.c_str(), "Button") == 0) {
            content.buttonIds.push_back(GetDlgCtrlID(child));
        } else if (lstrcmpiA(className.c_str(), "Static") == 0) {
            // The icon is a static control as well, told apart by its style type. Among the
            // others, the first with a non-empty text supplies the message.
            if ((GetStyle(child) & SS_TYPEMASK) == SS_ICON) {
                DWORD_PTR icon = 0;
                Send(child, STM_GETICON, 0, 0, &icon);
                content.icon = reinterpret_cast<HICON>(icon);
            } else if (content.text.empty()) {
                content.text = GetText(child);
            }
        }
    }
    return content;
}

bool PressOk(HWND box) {
    if (HWND ok = FindChild(box, IDOK)) return Click(ok);
    // A box with a single button may give it another id.
    const std::vector<int> buttons = ReadMessageBox(box).buttonIds;
    return buttons.size() == 1 && Click(FindChild(box, buttons.front()));
}

std::vector<HWND> ThreadWindows(DWORD threadId) {
    std::vector<HWND> windows;
    EnumThreadWindows(threadId, &Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> VisibleWindowsOf(DWORD processId) {
    std::vector<HWND> visible;
    std::vector<HWND> windows;
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId && IsWindowVisible(window)) visible.push_back(window);
    }
    return visible;
}

}  // namespace driver
