#include "framework/MessageBox.h"

#include <cstring>

#include "framework/Wnd.h"
#include "framework/WinApp.h"

namespace {

// The executable's file name without directory and extension, within `path`. No
// allocation: a message may have to report that memory ran out.
const char* ApplicationName(char (&path)[MAX_PATH]) {
    path[0] = '\0';
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    path[MAX_PATH - 1] = '\0';
    char* name = path;
    for (char* p = path; *p; p = CharNextA(p)) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    if (char* dot = std::strrchr(name, '.')) *dot = '\0';
    return name;
}

// The main window's last active popup: a prompt open over the main window is the one a
// message box must block, not the (already disabled) main window.
HWND MessageBoxOwner() {
    const CWnd* mainWnd = AfxGetMainWnd();
    HWND owner = mainWnd ? mainWnd->GetSafeHwnd() : nullptr;
    if (!owner || !IsWindow(owner)) return nullptr;
    return GetLastActivePopup(owner);
}

}  // namespace

int AfxMessageBox(const char* text, UINT type, UINT /*helpId*/) {
    if ((type & MB_ICONMASK) == 0) type |= MB_ICONWARNING;
    char path[MAX_PATH];
    return MessageBoxA(MessageBoxOwner(), text, ApplicationName(path), type);
}

void AfxFormatString1(CString& result, UINT formatId, const char* argumentText) {
    const CString argument(argumentText);  // it may live in `result`
    CString format;
    format.LoadString(formatId);
    const int argumentLength = argument.GetLength();
    int count = 0;
    for (const char* p = format; *p; p = CharNextA(p)) {
        if (p[0] == '%' && p[1] == '1') ++count;
    }
    char* out = result.GetBuffer(format.GetLength() + count * (argumentLength - 2));
    // Step by characters: a "%1" never starts inside a double-byte character.
    for (const char* p = format; *p;) {
        if (p[0] == '%' && p[1] == '1') {
            std::memcpy(out, argument, argumentLength);
            out += argumentLength;
            p += 2;
            continue;
        }
        const char* next = CharNextA(p);
        std::memcpy(out, p, next - p);
        out += next - p;
        p = next;
    }
    *out = '\0';
    result.ReleaseBuffer();
}
