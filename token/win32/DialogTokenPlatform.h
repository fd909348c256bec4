// The Windows platform as the dialog program uses it: the PIN prompt dialog and the
// application's message box.
#pragma once
#include "token/win32/Win32TokenPlatform.h"

class DialogTokenPlatform : public Win32TokenPlatform {
public:
    std::unique_ptr<PinPrompt> CreatePinPrompt() override;
    void ShowMessage(const char* text) override;
};

// The clean-up on Windows, with the PIN prompt dialog and the application's message box.
int ClearExpiredCerts();
