// The application object: for now only what window ownership needs, the main window.
#pragma once

class CWnd;

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    CWnd* m_pMainWnd = nullptr;
};

// The application object (the latest one constructed), or nullptr when there is none.
CWinApp* AfxGetApp();
// Its main window, or nullptr.
CWnd* AfxGetMainWnd();
