// The application object: shows the main window as a modal dialog and ends when it closes.
#pragma once
#include "framework/WinApp.h"

class CVelkorApp : public CWinAppEx {
public:
    CVelkorApp();
    BOOL InitInstance() override;
};

extern CVelkorApp theApp;
