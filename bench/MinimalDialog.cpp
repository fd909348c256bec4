// The start-up benchmark's yardstick: a dialog program that does nothing but initialise the
// common controls, as the tool does, and show one dialog until it is cancelled. No framework,
// no library beyond the system's user interface ones.
#include <windows.h>

#include <commctrl.h>

namespace {

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        // The close box arrives here as IDCANCEL too.
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);
    return DialogBoxParamA(instance, "MINIMAL_DIALOG", nullptr, &DialogProc, 0) == IDCANCEL ? 0 : 1;
}
