// A device context for painting a window in answer to WM_PAINT; painting ends with it.
#pragma once
#include <windows.h>

#include "framework/Wnd.h"

class CPaintDC {
public:
    explicit CPaintDC(CWnd* window) : m_window(window->GetSafeHwnd()) { m_hDC = BeginPaint(m_window, &m_ps); }
    ~CPaintDC() { EndPaint(m_window, &m_ps); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC m_hDC;
    PAINTSTRUCT m_ps;

private:
    HWND m_window;
};
