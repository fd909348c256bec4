/*
 * Copies text between an edit control and a CString, in the direction m_bSaveAndValidate gives,
 * and checks its length. DDX_Text comes before DDV_MaxChars for the same field, because the check
 * acts on the edit control remembered last. After a failure both return at once.
 */
#include "framework/DataExchange.h"

#include "framework/FrameworkIds.h"
#include "framework/MessageBox.h"
#include "framework/Wnd.h"

CDataExchange::CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}

HWND CDataExchange::PrepareEditCtrl(int id) {
    m_lastEdit = GetDlgItem(m_pDlgWnd->GetSafeHwnd(), id);
    return m_lastEdit;
}

void CDataExchange::Fail() {
    m_failed = true;
    if (!m_lastEdit) return;
    SetFocus(m_lastEdit);
    SendMessageA(m_lastEdit, EM_SETSEL, 0, -1);
}

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
    if (pDX->Failed()) return;
    const HWND edit = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        SetWindowTextA(edit, value);
        return;
    }
    // Read straight into the member: no temporary copy of the text to wipe.
    const int length = GetWindowTextLengthA(edit);
    GetWindowTextA(edit, value.GetBuffer(length), length + 1);
    // The reported length can exceed the text actually copied, so the length is measured again up
    // to the terminator.
    value.ReleaseBuffer();
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int maxBytes) {
    if (pDX->Failed()) return;
    if (!pDX->m_bSaveAndValidate) {
        if (pDX->LastEditCtrl()) SendMessageA(pDX->LastEditCtrl(), EM_LIMITTEXT, maxBytes, 0);
        return;
    }
    // With maxBytes 8, four double-byte characters pass and a ninth byte fails.
    if (value.GetLength() <= maxBytes) return;
    // The system's formatter: the C runtime's printf would add a sixth to the program's size.
    char limit[16];
    wsprintfA(limit, "%d", maxBytes);
    CString prompt;
    AfxFormatString1(prompt, IDP_TEXT_TOO_LONG, limit);
    AfxMessageBox(prompt, MB_ICONWARNING, IDP_TEXT_TOO_LONG);
    pDX->Fail();
}
