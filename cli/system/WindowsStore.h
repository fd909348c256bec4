// The certificate store beside the token that --store clears: on Windows the current user's
// "My" (cli/system/win32/CertificateStore). Other systems have none.
#pragma once
#include <vector>

#include "cli/lang/Words.h"
#include "cli/system/StoreCopy.h"
#include "token/TokenPlatform.h"

class WindowsStore {
public:
    virtual ~WindowsStore() = default;

    // The copies of a decoded certificate in the store whose key is on the token (the
    // vendor's provider holds it); false with `error` when the store cannot be read.
    virtual bool FindStoreCopies(const PlatformCertificate* certificate, std::vector<StoreCopy>& copies,
                                 Words& error) = 0;
    // Removes a copy that FindStoreCopies gave, if it is still that copy; false with `error`.
    virtual bool RemoveStoreCopy(const StoreCopy& copy, Words& error) = 0;
};

// Why --store cannot be done on a system without the store.
Words NoWindowsStoreText();
