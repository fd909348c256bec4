#include "framework/Dialog.h"

#include "framework/WinApp.h"

namespace {
// The dialog DoModal is creating (the program has one user-interface thread): its window
// proc takes over at the first message the dialog procedure sees, before the controls exist.
CDialog* g_dialogBeingCreated = nullptr;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_BN_CLICKED(IDOK, &CDialog::OnOK)
    ON_BN_CLICKED(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

HWND CDialog::OwnerWindow() const {
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    if (!owner || owner == this || !IsWindow(owner->GetSafeHwnd())) return nullptr;
    return GetAncestor(owner->GetSafeHwnd(), GA_ROOT);
}

INT_PTR CDialog::DoModal() {
    g_dialogBeingCreated = this;
    // The system's modal loop disables the owner and enables it again afterwards.
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId),
                                           OwnerWindow(), &CDialog::DialogProc, 0);
    g_dialogBeingCreated = nullptr;
    return result;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM, LPARAM) {
    auto* dialog = static_cast<CDialog*>(FromHandlePermanent(window));
    if (!dialog) {
        dialog = g_dialogBeingCreated;
        if (!dialog) return FALSE;
        g_dialogBeingCreated = nullptr;
        dialog->SubclassWindow(window);
    }
    // Everything else reaches the message map through the subclassed window proc.
    if (message != WM_INITDIALOG) return FALSE;
    return AfxCallBehindBarrier(window, message, [dialog] { return static_cast<LRESULT>(dialog->InitDialog()); });
}

BOOL CDialog::InitDialog() {
    RECT before;
    GetWindowRect(m_hWnd, &before);
    const BOOL result = OnInitDialog();
    RECT after;
    GetWindowRect(m_hWnd, &after);
    if (EqualRect(&before, &after)) CenterWindow();
    return result;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }
