#include "dialogs/PinDlg.h"

#include "framework/DataExchange.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CPinDlg, CDialog)
END_MESSAGE_MAP()

CPinDlg::CPinDlg() : CDialog(IDD_PIN_DIALOG) {}

// Said outright although CString wipes what it frees: the PIN must not outlive the prompt.
CPinDlg::~CPinDlg() { m_strPin.SecureEmpty(); }

void CPinDlg::DoDataExchange(CDataExchange* pDX) {
    DDX_Text(pDX, IDC_EDIT_PIN, m_strPin);
    DDV_MaxChars(pDX, m_strPin, 8);
}
