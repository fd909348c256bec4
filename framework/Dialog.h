// A modal dialog box from a dialog template in the executable's resources.
#pragma once
#include <windows.h>

#include "framework/Wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Runs the dialog; returns the code given to EndDialog, or -1 when it cannot be created.
    // It is owned by the parent, else by the main window (disabled meanwhile), and opens
    // centred unless OnInitDialog moved it.
    virtual INT_PTR DoModal();

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);

protected:
    UINT m_templateId;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND OwnerWindow() const;
    BOOL InitDialog();
};
