// The certificate functions of the system folder's crypt32.dll, taken at their first use
// and kept for the process: only a clean-up or velkor-clean.exe's store needs them, and
// importing the library would slow every start of the tool. The one place that loads it.
#pragma once
#include <windows.h>
#include <wincrypt.h>

struct Crypt32Functions {
    decltype(&CertCreateCertificateContext) createContext = nullptr;
    decltype(&CertFreeCertificateContext) freeContext = nullptr;
    decltype(&CertNameToStrA) nameToStr = nullptr;
    decltype(&CertNameToStrW) nameToStrW = nullptr;
    decltype(&CryptDecodeObjectEx) decodeObject = nullptr;
    decltype(&CertOpenStore) openStore = nullptr;
    decltype(&CertCloseStore) closeStore = nullptr;
    decltype(&CertEnumCertificatesInStore) enumCertificates = nullptr;
    decltype(&CertGetCertificateContextProperty) getProperty = nullptr;
    decltype(&CertDeleteCertificateFromStore) deleteCertificate = nullptr;
};

// Null when the library or one of its functions cannot be had; GetLastError tells why.
const Crypt32Functions* Crypt32();

// CryptHashCertificate2 (by CNG's algorithm names, which Windows 7 and both Wines know), taken
// at its own first use: only velkor-clean's record hashes, so the clean-up neither asks for
// it nor needs it. Null where the library or the function cannot be had.
decltype(&CryptHashCertificate2) Crypt32HashCertificate2();
