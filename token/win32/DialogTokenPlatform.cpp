/*
 * Gives the token clean-up its dialog front end; the ClearExpiredCerts without arguments runs the
 * overload that takes a platform, on a local one.
 */
#include "token/win32/DialogTokenPlatform.h"

#include <new>

#include "dialogs/PinDlg.h"
#include "framework/MessageBox.h"
#include "token/ClearExpiredCerts.h"

namespace {

class DialogPinPrompt : public PinPrompt {
public:
    bool Confirm() override { return dialog_.DoModal() == IDOK; }
    // Points into the dialog's own string, so it must not be used after WipePin or once the prompt
    // is destroyed.
    const char* PinBytes() const override { return dialog_.m_strPin; }
    unsigned long PinLength() const override { return static_cast<unsigned long>(dialog_.m_strPin.GetLength()); }
    void WipePin() override { dialog_.m_strPin.SecureEmpty(); }

private:
    CPinDlg dialog_;
};

}  // namespace

std::unique_ptr<PinPrompt> DialogTokenPlatform::CreatePinPrompt() {
    // Null when memory runs out, instead of an exception.
    return std::unique_ptr<PinPrompt>(new (std::nothrow) DialogPinPrompt());
}

void DialogTokenPlatform::ShowMessage(const char* text) { AfxMessageBox(text, MB_OK); }

int ClearExpiredCerts() {
    DialogTokenPlatform platform;
    return ClearExpiredCerts(platform);
}
