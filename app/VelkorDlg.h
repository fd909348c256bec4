// The main window: "修复", "删除过期证书" and "退出", with the About entry in its window menu.
#pragma once
#include <windows.h>

#include "framework/Dialog.h"

class CVelkorDlg : public CDialog {
public:
    CVelkorDlg();

protected:
    BOOL OnInitDialog() override;
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedRepair();
    void OnBnClickedClearCerts();

    HICON m_hIcon;

    DECLARE_MESSAGE_MAP()
};
