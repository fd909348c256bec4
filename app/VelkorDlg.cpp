/*
 * Runs the main dialog: the message map routes window messages and the two buttons to the handlers
 * below. OnInitDialog adds the About entry to the window menu, and OnSysCommand later recognises
 * its command. The icon loaded in the constructor serves the title bar, the minimised painting and
 * the drag cursor.
 */
#include "app/VelkorDlg.h"

#include "app/AboutDlg.h"
#include "app/MainWindowLogic.h"
#include "framework/CString.h"
#include "framework/MessageBox.h"
#include "framework/PaintDC.h"
#include "repair/MiddlewareRepair.h"
#include "res/resource.h"
#include "token/win32/DialogTokenPlatform.h"

// LoadIconA returns a shared icon, so no DestroyIcon is needed.
CVelkorDlg::CVelkorDlg()
    : CDialog(IDD_MAIN_DIALOG),
      m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

BEGIN_MESSAGE_MAP(CVelkorDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_BUTTON_REPAIR, &CVelkorDlg::OnBnClickedRepair)
    ON_BN_CLICKED(IDC_BUTTON_CLEAR, &CVelkorDlg::OnBnClickedClearCerts)
END_MESSAGE_MAP()

BOOL CVelkorDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // FALSE asks for this window's own modifiable copy of the menu; TRUE would reset it.
    HMENU windowMenu = GetSystemMenu(m_hWnd, FALSE);
    if (windowMenu != nullptr) {
        CString aboutText;
        aboutText.LoadString(IDS_ABOUTBOX);
        // Without the text, neither separator nor entry is added.
        if (!aboutText.IsEmpty()) {
            AppendMenuA(windowMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(windowMenu, MF_STRING, IDM_ABOUTBOX, aboutText);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // The system puts the focus on the first tab stop, "退出".
    return TRUE;
}

void CVelkorDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    if (IsAboutCommand(nID)) {
        CAboutDlg about;
        about.DoModal();
    } else {
        // Moving, sizing and closing also arrive as system commands, so the rest must reach the
        // base class.
        CDialog::OnSysCommand(nID, lParam);
    }
}

// Minimised, the window shows its icon centred in the client area.
void CVelkorDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) {
        CDialog::OnPaint();
        return;
    }
    // Created only when minimised; otherwise the base class does the painting.
    CPaintDC dc(this);
    SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC), 0);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const POINT at = CentredIconPosition(client.right - client.left, client.bottom - client.top,
                                         GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    DrawIcon(dc.m_hDC, at.x, at.y, m_hIcon);
}

HCURSOR CVelkorDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CVelkorDlg::OnBnClickedRepair() { RepairMiddleware(); }

void CVelkorDlg::OnBnClickedClearCerts() {
    // The message box waits for the clean-up to return.
    const int result = ClearExpiredCerts();
    AfxMessageBox(ClearOutcomeMessage(result), MB_OK, 0);
}
