// A stand-in main window for tests: a visible top-level window on the test thread,
// registered as the application's main window while the object lives.
#pragma once
#include <windows.h>

#include "framework/WinApp.h"
#include "framework/Wnd.h"

class TestMainWindow {
public:
    explicit TestMainWindow(const RECT& rect) {
        m_wnd.m_hWnd = CreateWindowExA(0, "STATIC", "Velkor test main window",
                                       WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect.left, rect.top,
                                       rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                       nullptr, GetModuleHandleA(nullptr), nullptr);
        m_app.m_pMainWnd = &m_wnd;
    }
    ~TestMainWindow() {
        m_app.m_pMainWnd = nullptr;
        DestroyWindow(m_wnd.m_hWnd);
        m_wnd.m_hWnd = nullptr;
    }
    TestMainWindow(const TestMainWindow&) = delete;
    TestMainWindow& operator=(const TestMainWindow&) = delete;

    HWND hwnd() const { return m_wnd.m_hWnd; }
    CWinApp& app() { return m_app; }

private:
    CWinApp m_app;
    CWnd m_wnd;
};

// The centre of a window's rectangle.
inline POINT CentreOf(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

inline RECT WorkAreaOf(HWND window) {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}
