// CDialog: creation, data exchange directions, routing of OK/Cancel, ownership and centring.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "ModalTest.h"
#include "TestIds.h"
#include "TestMainWindow.h"
#include "WindowDriver.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"

namespace {

const char kCaption[] = "Framework test dialog";

// The process id keeps a same-named dialog of another running test program from being picked up.
HWND WaitForTestDialog() { return driver::WaitForWindow(kCaption, GetCurrentProcessId()); }

// Counts the exchanges of each direction.
class CCountingDlg : public CDialog {
public:
    CCountingDlg() : CDialog(IDD_TEST_DIALOG) {}
    // Atomic because the dialog's thread counts while the script reads from the second thread.
    std::atomic<int> loads{0};
    std::atomic<int> saves{0};

protected:
    // The flag is true when data goes from the controls to the members, which counts as a save.
    // Only the direction is recorded; no control is touched.
    void DoDataExchange(CDataExchange* pDX) override { ++(pDX->m_bSaveAndValidate ? saves : loads); }
};

TEST(Dialog, MissingTemplateGivesMinusOne) {
    CDialog dialog(4321);
    // No window comes up here, so DoModal returns at once and needs no script thread.
    EXPECT_EQ(-1, dialog.DoModal());
}

struct CloseCase {
    // Used as the test's name suffix, so only letters and digits, and no duplicates.
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. It runs
    // on the script's thread.
    void (*close)(HWND dialog);
    INT_PTR result;
    int saves;
};

void PrintTo(const CloseCase& closeCase, std::ostream* out) { *out << closeCase.name; }

class DialogClose : public testing::TestWithParam<CloseCase> {};

// OK saves the data before closing; every way of cancelling closes without an exchange.
TEST_P(DialogClose, RoutesToOkOrCancel) {
    CCountingDlg dialog;
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        // A failed ASSERT leaves only this lambda. RunModal then sees the failure and closes the
        // dialog, so DoModal still returns.
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(1, dialog.loads.load());  // OnInitDialog loaded the controls
        // The close request is posted, so the script may end while the dialog is still up;
        // RunModal waits for the modal call to finish.
        GetParam().close(window);
    });
    EXPECT_EQ(GetParam().result, result);
    // Still 1: closing must not load the controls a second time.
    EXPECT_EQ(1, dialog.loads.load());
    EXPECT_EQ(GetParam().saves, dialog.saves.load());
}

// Only the two ways that end in IDOK expect a save. The keys go to the focused control, so they
// also test that the modal loop translates Enter and Escape into the dialog's commands.
INSTANTIATE_TEST_SUITE_P(
    Ways, DialogClose,
    testing::Values(
        CloseCase{"OkButton", [](HWND w) { driver::Click(driver::FindChild(w, IDOK)); }, IDOK, 1},
        CloseCase{"Enter", [](HWND w) { EXPECT_TRUE(driver::PressKeyInFocus(w, VK_RETURN)); }, IDOK, 1},
        CloseCase{"CancelButton", [](HWND w) { driver::Click(driver::FindChild(w, IDCANCEL)); },
                  IDCANCEL, 0},
        CloseCase{"Escape", [](HWND w) { EXPECT_TRUE(driver::PressKeyInFocus(w, VK_ESCAPE)); },
                  IDCANCEL, 0},
        CloseCase{"CloseBox", [](HWND w) { driver::PressCloseBox(w); }, IDCANCEL, 0}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

void ExpectCentredIn(const RECT& area, HWND window) {
    const POINT expected = CentreOf(area);
    const POINT actual = CentreOf(driver::GetRect(window));
    // Halving an odd width or height can round by a pixel, so a difference of 1 is accepted on
    // each axis.
    EXPECT_LE(std::abs(expected.x - actual.x), 1) << expected.x << " vs " << actual.x;
    EXPECT_LE(std::abs(expected.y - actual.y), 1) << expected.y << " vs " << actual.y;
}

TEST(Dialog, MainWindowDialogHasNoOwnerAndCentresOnTheWorkArea) {
    CWinApp app;
    CCountingDlg dialog;
    // The dialog is made the main window before DoModal, so there is no other window that could
    // own it or serve as the centre.
    app.m_pMainWnd = &dialog;
    driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(nullptr, driver::GetOwner(window));
        ExpectCentredIn(WorkAreaOf(window), window);
        driver::Click(driver::FindChild(window, IDCANCEL));
    });
}

TEST(Dialog, OtherDialogIsOwnedByTheMainWindowAndCentredOverIt) {
    // The rectangle spans 600 by 400 with its centre at (340, 260), away from the work area's
    // usual centre, so the two ways of centring can be told apart.
    TestMainWindow mainWindow({40, 60, 640, 460});
    CCountingDlg dialog;
    driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(mainWindow.hwnd(), driver::GetOwner(window));
        // A modal dialog disables its owner while it is open; the check after RunModal makes sure
        // the owner is enabled again.
        EXPECT_FALSE(driver::IsEnabled(mainWindow.hwnd()));
        ExpectCentredIn(driver::GetRect(mainWindow.hwnd()), window);
        driver::Click(driver::FindChild(window, IDCANCEL));
    });
    EXPECT_TRUE(driver::IsEnabled(mainWindow.hwnd()));
}

TEST(Dialog, CentringOverAMainWindowAtTheEdgeStaysOnTheWorkArea) {
    const RECT area = WorkAreaOf(nullptr);
    // This 300 by 200 window has its centre exactly on the work area's top left corner. Centred
    // over it, the dialog would begin half its size beyond the corner, so it must be moved to
    // start at the corner itself.
    TestMainWindow mainWindow({area.left - 150, area.top - 100, area.left + 150, area.top + 100});
    CCountingDlg dialog;
    driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        ASSERT_NE(nullptr, window);
        const RECT rect = driver::GetRect(window);
        EXPECT_EQ(area.left, rect.left);
        EXPECT_EQ(area.top, rect.top);
        driver::Click(driver::FindChild(window, IDCANCEL));
    });
}

TEST(Dialog, ExplicitParentOwnsInsteadOfTheMainWindow) {
    TestMainWindow mainWindow({40, 60, 640, 460});
    // With `other` as the main window, ownership by mainWindow can come only from the explicit
    // parent.
    TestMainWindow other({300, 200, 700, 500});  // the latest registers itself as the main window
    CWnd parent;
    parent.m_hWnd = mainWindow.hwnd();
    CDialog dialog(IDD_TEST_DIALOG, &parent);
    driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(mainWindow.hwnd(), driver::GetOwner(window));
        // Only the owner is disabled, so the registered main window stays usable.
        EXPECT_TRUE(driver::IsEnabled(other.hwnd()));
        driver::Click(driver::FindChild(window, IDCANCEL));
    });
    // `parent` only borrowed the handle and is destroyed before mainWindow, so the handle is taken
    // out first.
    parent.m_hWnd = nullptr;
}

class CPlacedDlg : public CDialog {
public:
    CPlacedDlg() : CDialog(IDD_TEST_DIALOG) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // SWP_NOSIZE makes the two zeros ignored. The move comes after the base class has run, so
        // the test fails if the dialog is centred once OnInitDialog has returned.
        SetWindowPos(m_hWnd, nullptr, 7, 9, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
};

TEST(Dialog, PositionSetInOnInitDialogIsKept) {
    TestMainWindow mainWindow({40, 60, 640, 460});
    CPlacedDlg dialog;
    driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = WaitForTestDialog();
        ASSERT_NE(nullptr, window);
        const RECT rect = driver::GetRect(window);
        // (7, 9) is far from a position centred over the main window, so a match shows that the
        // dialog's own choice won.
        EXPECT_EQ(7, rect.left);
        EXPECT_EQ(9, rect.top);
        driver::Click(driver::FindChild(window, IDCANCEL));
    });
}

}  // namespace
