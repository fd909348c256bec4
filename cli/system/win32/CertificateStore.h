// The current user's personal certificate store ("My") as velkor-clean.exe clears it: the
// copies of a token's certificates that the middleware, or Windows' certificate propagation,
// put there, tied to the token's key by their key-provider property. Only copies whose
// provider is the token vendor's CSP count; everything else in the store is never touched.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "cli/lang/Words.h"
#include "cli/system/WindowsStore.h"

class CertificateStore : public WindowsStore {
public:
    bool FindStoreCopies(const PlatformCertificate* certificate, std::vector<StoreCopy>& copies,
                         Words& error) override;
    bool RemoveStoreCopy(const StoreCopy& copy, Words& error) override;
};

// The token's copies of the certificate with these encoded bytes (none where the user has no
// such store); false with `error` when the store cannot be opened or read.
bool FindTokenCopies(const unsigned char* encoded, unsigned long length, std::vector<StoreCopy>& copies,
                     Words& error);

// Removes the copy with this SHA-1 hash if it is still a copy on the token's provider; false
// with `error` when it cannot be, or is no longer there.
bool RemoveTokenCopy(const StoreCopy& copy, Words& error);

// Whether a CSP of this name is registered with the vendor's image, aetsprov.dll.
bool IsTokenProvider(const wchar_t* providerName);
