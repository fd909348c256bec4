// The PIN prompt: asks for the token's PIN (at most 8 bytes) before it is used.
#pragma once
#include "framework/CString.h"
#include "framework/Dialog.h"

class CPinDlg : public CDialog {
public:
    CPinDlg();
    ~CPinDlg() override;

    CString m_strPin;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
