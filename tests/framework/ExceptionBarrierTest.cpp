// The framework's exception barrier: an exception that escapes a handler is reported in a
// message box of its own and the dialog runs on. Without it the exception would unwind
// through the system's frames that called the window procedure, which ends the process.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <string>

#include "ModalTest.h"
#include "TestIds.h"
#include "WindowDriver.h"
#include "framework/Dialog.h"
#include "tests/support/AllocationFailure.h"

namespace {

const char kCaption[] = "Framework test dialog";
const std::string kInternalFailure = "\xc4\xda\xb2\xbf\xd3\xa6\xd3\xc3\xb3\xcc\xd0\xf2\xb3\xf6\xb4\xed\xa1\xa3";  // 内部应用程序出错。
const std::string kOutOfMemory = "\xc4\xda\xb4\xe6\xb2\xbb\xd7\xe3\xa1\xa3";  // 内存不足。

enum class Failure { kStdException, kNoText, kAllocation };

void Fail(Failure failure) {
    switch (failure) {
    case Failure::kStdException:
        throw std::runtime_error("the handler's own words");
    case Failure::kNoText:
        throw 42;
    case Failure::kAllocation: {
        testsupport::AllocationFailure memoryRunsOut(1);
        std::string text(100, 'x');
        break;
    }
    }
}

// "Base" fails as told; "Derived" counts, to show that the dialog still works afterwards.
// With `failInInit`, OnInitDialog fails too.
class CFailingDlg : public CDialog {
public:
    CFailingDlg(Failure failure, bool failInInit) : CDialog(IDD_TEST_DIALOG), m_failure(failure), m_failInInit(failInInit) {}

    std::atomic<int> m_clicks{0};

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (m_failInInit) Fail(m_failure);
        return TRUE;
    }
    void OnFailingButton() { Fail(m_failure); }
    void OnCountingButton() { ++m_clicks; }

    DECLARE_MESSAGE_MAP()

private:
    Failure m_failure;
    bool m_failInInit;
};

BEGIN_MESSAGE_MAP(CFailingDlg, CDialog)
    ON_BN_CLICKED(IDC_BASE_BUTTON, &CFailingDlg::OnFailingButton)
    ON_BN_CLICKED(IDC_DERIVED_BUTTON, &CFailingDlg::OnCountingButton)
END_MESSAGE_MAP()

// Reads the report that must be open (besides `dialog`), and closes it.
std::string ReadAndCloseReport(HWND dialog = nullptr) {
    HWND box = driver::WaitForMessageBox(GetCurrentProcessId(), dialog);
    if (!box) return "(no report)";
    const std::string text = driver::ReadMessageBox(box).text;
    driver::PressOk(box);
    driver::WaitForWindowGone(box);
    return text;
}

struct BarrierCase {
    const char* name;
    Failure failure;
    std::string report;
};

void PrintTo(const BarrierCase& c, std::ostream* out) { *out << c.name; }

class ExceptionBarrier : public testing::TestWithParam<BarrierCase> {};

TEST_P(ExceptionBarrier, ReportsTheHandlersExceptionAndTheDialogRunsOn) {
    CFailingDlg dialog(GetParam().failure, false);
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        HWND window = driver::WaitForWindow(kCaption, GetCurrentProcessId());
        ASSERT_NE(nullptr, window);
        for (int click = 1; click <= 2; ++click) {
            driver::Click(driver::FindChild(window, IDC_BASE_BUTTON));
            EXPECT_EQ(GetParam().report, ReadAndCloseReport(window)) << "click " << click;
        }
        driver::Click(driver::FindChild(window, IDC_DERIVED_BUTTON));
        EXPECT_TRUE(driver::WaitUntil([&] { return dialog.m_clicks.load() == 1; })) << "the dialog stopped working";
        driver::Click(driver::FindChild(window, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, result);
}

TEST_P(ExceptionBarrier, ReportsAFailedInitialisationAndTheDialogStillOpens) {
    CFailingDlg dialog(GetParam().failure, true);
    const INT_PTR result = driver::RunModal([&] { return dialog.DoModal(); }, [&] {
        // Reported while the dialog is being made, before it shows.
        EXPECT_EQ(GetParam().report, ReadAndCloseReport());
        HWND window = driver::WaitForWindow(kCaption, GetCurrentProcessId());
        ASSERT_NE(nullptr, window);
        driver::Click(driver::FindChild(window, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, result);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ExceptionBarrier,
    testing::Values(BarrierCase{"StdException", Failure::kStdException, "the handler's own words"},
                    BarrierCase{"NoText", Failure::kNoText, kInternalFailure},
                    BarrierCase{"AllocationFailed", Failure::kAllocation, kOutOfMemory}),
    [](const testing::TestParamInfo<BarrierCase>& info) { return info.param.name; });

}  // namespace
