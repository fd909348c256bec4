// A window object over an HWND: message-map dispatch for windows it subclasses, and the
// default handlers that derived classes call for what they do not handle themselves.
#pragma once
#include <windows.h>

#include <exception>
#include <new>

#include "framework/MessageMap.h"

class CDataExchange;

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object that subclassed `window`, or nullptr.
    static CWnd* FromHandlePermanent(HWND window);

    HICON SetIcon(HICON icon, BOOL bigIcon);
    // Centres over the owner (or the main window); the main window, or a window whose owner
    // is hidden or minimised, centres on its monitor's work area.
    void CenterWindow();

    // Runs DoDataExchange: FALSE loads the controls from the members, TRUE saves and
    // validates them. FALSE back when a validation failed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    virtual void DoDataExchange(CDataExchange* pDX);

    HWND m_hWnd = nullptr;

protected:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;

    // The message map first, then default processing.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Default processing of the message being handled now.
    LRESULT Default();
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Routes the window's messages through this object until WM_NCDESTROY.
    void SubclassWindow(HWND window);
    void UnsubclassWindow();

    // Base handlers: default processing.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();

private:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    const MessageMapEntry* FindEntry(UINT message, WPARAM wParam) const;

    WNDPROC m_superProc = nullptr;
    Message m_current = {};
};

// The framework's exception barrier, the one place where an exception stops: one that
// escapes the handling of `message` is reported in a message box of its own (its text, or
// "内部应用程序出错。" when it has none) and the program runs on. It must never unwind through
// the system's frames that called the window procedure: the 32-bit build cannot cross them.
LRESULT AfxProcessWndProcException(HWND window, UINT message, const char* text);
// The same for memory that ran out, in the program's language rather than the library's
// "std::bad_alloc".
LRESULT AfxProcessOutOfMemory(HWND window, UINT message);

// Runs `handle` (which returns the message's result) behind the barrier.
template <typename Handle>
LRESULT AfxCallBehindBarrier(HWND window, UINT message, Handle handle) {
    try {
        return handle();
    } catch (const std::bad_alloc&) {
        return AfxProcessOutOfMemory(window, message);
    } catch (const std::exception& exception) {
        return AfxProcessWndProcException(window, message, exception.what());
    } catch (...) {
        return AfxProcessWndProcException(window, message, nullptr);
    }
}
