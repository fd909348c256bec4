// Dialog data exchange: moves values between a dialog's controls and its members, and
// validates them on the way in.
#pragma once
#include <windows.h>

#include "framework/CString.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate);

    // The edit control `id`, remembered as the one a failed validation returns to.
    HWND PrepareEditCtrl(int id);
    HWND LastEditCtrl() const { return m_lastEdit; }
    // Validation failed: back to the last edit control with its text selected, and
    // UpdateData returns FALSE. Later exchanges of this pass are skipped.
    void Fail();
    bool Failed() const { return m_failed; }

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

private:
    HWND m_lastEdit = nullptr;
    bool m_failed = false;
};

void DDX_Text(CDataExchange* pDX, int id, CString& value);
// At most maxBytes bytes: a limit on typing when loading, a warning and Fail() when saving.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int maxBytes);
