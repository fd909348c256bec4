// The framework's entry routine: the static application object already exists.
#include <windows.h>

#include "framework/WinApp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return 0;
    app->InitInstance();
    return app->ExitInstance();
}
