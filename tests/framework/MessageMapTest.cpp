// Message maps: routing to the handler of the most derived class, chaining to the bases,
// and default processing for what no map handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "ModalTest.h"
#include "TestIds.h"
#include "WindowDriver.h"
#include "framework/Dialog.h"

namespace {

const char kCaption[] = "Framework test dialog";
// Windows uses the low four bits of a WM_SYSCOMMAND id itself, so this id leaves them zero; it
// also stays below 0xF000, where the system's own commands begin.
constexpr UINT kCustomCommand = 0x0020;  // a system-menu item of the program's own

// Handlers write these on the dialog's thread while the driver's script reads them from another,
// hence the atomics. The dialog keeps only a reference, so each test declares its Calls before the
// dialog.
struct Calls {
    std::atomic<int> baseButton{0};
    std::atomic<int> sharedInBase{0};
    std::atomic<int> derivedButton{0};
    std::atomic<int> sharedInDerived{0};
    std::atomic<int> paints{0};
    std::atomic<UINT> sysCommand{0};
    std::atomic<LPARAM> sysCommandParam{0};
};

class CBaseTestDlg : public CDialog {
public:
    explicit CBaseTestDlg(Calls& calls) : CDialog(IDD_TEST_DIALOG), m_calls(calls) {}

protected:
    void OnBaseButton() { ++m_calls.baseButton; }
    void OnSharedInBase() { ++m_calls.sharedInBase; }
    // Records every command, then passes on all but the custom one. Without the base call SC_CLOSE
    // would end here and the close box would do nothing.
    void OnSysCommand(UINT nID, LPARAM lParam) {
        m_calls.sysCommand = nID;
        m_calls.sysCommandParam = lParam;
        if (nID != kCustomCommand) CDialog::OnSysCommand(nID, lParam);
    }

    Calls& m_calls;

    DECLARE_MESSAGE_MAP()
};

// ON_WM_SYSCOMMAND is given no handler, so it relies on the method being called OnSysCommand.
BEGIN_MESSAGE_MAP(CBaseTestDlg, CDialog)
    ON_BN_CLICKED(IDC_BASE_BUTTON, &CBaseTestDlg::OnBaseButton)
    ON_BN_CLICKED(IDC_SHARED_BUTTON, &CBaseTestDlg::OnSharedInBase)
    ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

class CDerivedTestDlg : public CBaseTestDlg {
public:
    explicit CDerivedTestDlg(Calls& calls) : CBaseTestDlg(calls) {}

    // A shared system icon, which must not be destroyed; public so that the test can compare it
    // with the handle the message returns.
    HICON m_dragIcon = LoadIconA(nullptr, IDI_APPLICATION);

protected:
    void OnDerivedButton() { ++m_calls.derivedButton; }
    void OnSharedInDerived() { ++m_calls.sharedInDerived; }
    // Without the base call the window would stay invalid and WM_PAINT would keep coming.
    void OnPaint() {
        ++m_calls.paints;
        CBaseTestDlg::OnPaint();
    }
    HCURSOR OnQueryDragIcon() { return static_cast<HCURSOR>(m_dragIcon); }

    DECLARE_MESSAGE_MAP()
};

// IDC_SHARED_BUTTON is in both maps and the entry here wins. IDC_BASE_BUTTON and WM_SYSCOMMAND
// have no entry here, so they are looked up in CBaseTestDlg's map.
BEGIN_MESSAGE_MAP(CDerivedTestDlg, CBaseTestDlg)
    ON_BN_CLICKED(IDC_DERIVED_BUTTON, &CDerivedTestDlg::OnDerivedButton)
    ON_BN_CLICKED(IDC_SHARED_BUTTON, &CDerivedTestDlg::OnSharedInDerived)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

HWND WaitForTestDialog() { return driver::WaitForWindow(kCaption, GetCurrentProcessId()); }

// At least `value`, not exactly: Windows may ask for extra paints, so `paints` can step past the
// awaited number before it is read.
bool Reaches(const std::atomic<int>& counter, int value) {
    return driver::WaitUntil([&] { return counter.load() >= value; });
}

TEST(MessageMap, ClicksReachTheMostDerivedHandlerThenTheBases) {
    Calls calls;
    CDerivedTestDlg dialog(calls);
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        ASSERT_NE(nullptr, window);
        driver::Click(driver::FindChild(window, IDC_SHARED_BUTTON));
        driver::Click(driver::FindChild(window, IDC_BASE_BUTTON));
        driver::Click(driver::FindChild(window, IDC_DERIVED_BUTTON));
        EXPECT_TRUE(Reaches(calls.sharedInDerived, 1));
        EXPECT_TRUE(Reaches(calls.baseButton, 1));
        EXPECT_TRUE(Reaches(calls.derivedButton, 1));
        driver::Click(driver::FindChild(window, IDOK));  // CDialog's own entry, two maps down
    });
    EXPECT_EQ(IDOK, result);
    // Checked after DoModal has returned, when no click can still be on its way to a handler.
    EXPECT_EQ(0, calls.sharedInBase.load());
}

TEST(MessageMap, BaseClassKeepsItsOwnEntryForASharedId) {
    Calls calls;
    CBaseTestDlg dialog(calls);
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        ASSERT_NE(nullptr, window);
        driver::Click(driver::FindChild(window, IDC_SHARED_BUTTON));
        EXPECT_TRUE(Reaches(calls.sharedInBase, 1));
        driver::Click(driver::FindChild(window, IDC_DERIVED_BUTTON));  // no entry: ignored
        // Closing as Cancel shows that the ignored click left the dialog working.
        driver::Click(driver::FindChild(window, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(0, calls.sharedInDerived.load());
    EXPECT_EQ(0, calls.derivedButton.load());
}

TEST(MessageMap, SysCommandGetsItsArgumentsAndDefaultStillCloses) {
    Calls calls;
    CDerivedTestDlg dialog(calls);
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        ASSERT_NE(nullptr, window);
        // SendMessageA returns only once the dialog's thread has handled the message, so the
        // recorded values can be read at once, without Reaches. The handler does not pass this
        // command on, so the dialog must still be visible afterwards.
        SendMessageA(window, WM_SYSCOMMAND, kCustomCommand, 0x1234);
        EXPECT_EQ(kCustomCommand, calls.sysCommand.load());
        EXPECT_EQ(0x1234, calls.sysCommandParam.load());
        EXPECT_TRUE(IsWindowVisible(window));
        // The handler passes SC_CLOSE on to Default(): the dialog closes as Cancel.
        driver::PressCloseBox(window);
    });
    EXPECT_EQ(IDCANCEL, result);
    // The mask drops the low four bits, which Windows may set: 0xF063 & 0xFFF0 gives 0xF060, which
    // is SC_CLOSE.
    EXPECT_EQ(static_cast<UINT>(SC_CLOSE), calls.sysCommand.load() & 0xFFF0);
}

TEST(MessageMap, HandlerResultsAndDefaultProcessingReachTheCaller) {
    Calls calls;
    CDerivedTestDlg dialog(calls);
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(reinterpret_cast<LRESULT>(dialog.m_dragIcon),
                  SendMessageA(window, WM_QUERYDRAGICON, 0, 0));
        // No map has DM_GETDEFID: the dialog manager answers it.
        EXPECT_EQ(MAKELRESULT(IDOK, DC_HASDEFID), SendMessageA(window, DM_GETDEFID, 0, 0));
        // OnPaint's base call is default processing: it validates the window. The first
        // paint comes first: OnPaint counts before its base call validates, so an
        // invalidation made between the two would be swallowed by that paint.
        ASSERT_TRUE(driver::WaitUntil([&] { return !GetUpdateRect(window, nullptr, FALSE); }));
        // Read only when nothing is left to paint: if one paint has been counted so far, the wait
        // below is for a count of two.
        const int paintsBefore = calls.paints;
        InvalidateRect(window, nullptr, TRUE);
        EXPECT_TRUE(Reaches(calls.paints, paintsBefore + 1));
        // The count alone shows only that OnPaint was entered; the empty update region shows that
        // its base call validated the window.
        EXPECT_TRUE(driver::WaitUntil([&] { return !GetUpdateRect(window, nullptr, FALSE); }));
        driver::Click(driver::FindChild(window, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, result);
}

}  // namespace
