// The application object and its start-up: the framework's entry routine calls the one
// application object's InitInstance, then ExitInstance, and the process ends.
#pragma once
#include <windows.h>

class CWnd;

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // The application's work. The tool's own dialog runs its modal loop in here, so the
    // entry routine has no message loop of its own.
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // Names the per-user key for the framework's settings. This framework stores no
    // setting, so the name is not kept.
    void SetRegistryKey(const char* companyName);

    CWnd* m_pMainWnd = nullptr;
};

// The extended application class; the resource smart-update switch only concerns saved
// frame layouts, which this framework does not have.
class CWinAppEx : public CWinApp {
public:
    explicit CWinAppEx(BOOL resourceSmartUpdate = FALSE);
};

// The application object (the latest one constructed), or nullptr when there is none.
CWinApp* AfxGetApp();
// Its main window, or nullptr.
CWnd* AfxGetMainWnd();
