#include "app/VelkorApp.h"

#include <commctrl.h>

#include "app/VelkorDlg.h"
#include "base/win32/DllSearch.h"

CVelkorApp theApp;

CVelkorApp::CVelkorApp() : CWinAppEx(TRUE) {}

BOOL CVelkorApp::InitInstance() {
    // Before any library is loaded: a DLL planted in the working folder is never picked up.
    AfxExcludeWorkingFolderFromDllSearch();

    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinAppEx::InitInstance();
    // The framework's per-user key; nothing is ever stored under it.
    SetRegistryKey("\xd3\xa6\xd3\xc3\xb3\xcc\xd0\xf2\xcf\xf2\xb5\xbc\xc9\xfa\xb3\xc9\xb5\xc4\xb1\xbe\xb5\xd8"
                   "\xd3\xa6\xd3\xc3\xb3\xcc\xd0\xf2");  // 应用程序向导生成的本地应用程序

    CVelkorDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // No message loop of our own: the process ends.
    return FALSE;
}
