#include "token/win32/Win32TokenPlatform.h"

#include <windows.h>
#include <wincrypt.h>

#include "framework/DllSearch.h"
#include "token/CertNameKey.h"

namespace {

const DWORD kCertificateEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

PCCERT_CONTEXT AsContext(const PlatformCertificate* certificate) {
    return reinterpret_cast<PCCERT_CONTEXT>(certificate);
}

// The certificate functions, from the system folder's crypt32.dll at their first use: only
// the clean-up needs them, and importing the library would slow every start of the tool.
// Loaded once for the process and kept.
struct CertificateFunctions {
    decltype(&CertCreateCertificateContext) createContext = nullptr;
    decltype(&CertFreeCertificateContext) freeContext = nullptr;
    decltype(&CertNameToStrA) nameToStr = nullptr;
    decltype(&CertGetIntendedKeyUsage) intendedKeyUsage = nullptr;
    decltype(&CertGetNameStringW) nameStringW = nullptr;
};

template <typename Function>
bool Resolve(HMODULE library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return function != nullptr;
}

// Null when the library or one of its functions cannot be had; GetLastError tells why.
const CertificateFunctions* Crypt32() {
    static CertificateFunctions functions;
    static bool loaded = false;
    if (!loaded) {
        HMODULE library = AfxLoadSystemLibrary("crypt32.dll");
        loaded = library != nullptr && Resolve(library, "CertCreateCertificateContext", functions.createContext) &&
                 Resolve(library, "CertFreeCertificateContext", functions.freeContext) &&
                 Resolve(library, "CertNameToStrA", functions.nameToStr) &&
                 Resolve(library, "CertGetIntendedKeyUsage", functions.intendedKeyUsage) &&
                 Resolve(library, "CertGetNameStringW", functions.nameStringW);
    }
    return loaded ? &functions : nullptr;
}

}  // namespace

void* Win32TokenPlatform::LoadModuleLibrary(const char* fileName) {
    // Also when the clean-up runs without the application's start-up (tests, benchmarks).
    AfxExcludeWorkingFolderFromDllSearch();
    return reinterpret_cast<void*>(LoadLibraryA(fileName));
}

void* Win32TokenPlatform::FindModuleSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void Win32TokenPlatform::FreeModuleLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

unsigned long Win32TokenPlatform::LastErrorCode() { return GetLastError(); }

PlatformCertificate* Win32TokenPlatform::DecodeCertificate(const unsigned char* der, unsigned long length) {
    const CertificateFunctions* crypt32 = Crypt32();
    if (crypt32 == nullptr) return nullptr;
    PCCERT_CONTEXT context = crypt32->createContext(kCertificateEncoding, der, length);
    return reinterpret_cast<PlatformCertificate*>(const_cast<CERT_CONTEXT*>(context));
}

std::uint64_t Win32TokenPlatform::CertificateNotAfter(const PlatformCertificate* certificate) {
    const FILETIME& notAfter = AsContext(certificate)->pCertInfo->NotAfter;
    return (static_cast<std::uint64_t>(notAfter.dwHighDateTime) << 32) | notAfter.dwLowDateTime;
}

void Win32TokenPlatform::RenderSubject(const PlatformCertificate* certificate, char* buffer, unsigned long size) {
    CERT_NAME_BLOB* subject = &AsContext(certificate)->pCertInfo->Subject;
    // Only a decoded certificate gets here, so the functions are loaded.
    Crypt32()->nameToStr(kCertificateEncoding, subject, CERT_OID_NAME_STR, buffer, size);
}

void Win32TokenPlatform::FreeCertificate(PlatformCertificate* certificate) {
    Crypt32()->freeContext(AsContext(certificate));
}

void Win32TokenPlatform::CertificateIssuer(const PlatformCertificate* certificate, const unsigned char*& der,
                                           unsigned long& length) {
    const CERT_NAME_BLOB& issuer = AsContext(certificate)->pCertInfo->Issuer;
    der = issuer.pbData;
    length = issuer.cbData;
}

bool Win32TokenPlatform::CertificateKeyUsage(const PlatformCertificate* certificate, unsigned& usage) {
    BYTE bits[2] = {0, 0};
    // FALSE without the extension, and when it does not decode.
    if (!Crypt32()->intendedKeyUsage(kCertificateEncoding, AsContext(certificate)->pCertInfo, bits, sizeof bits)) {
        return false;
    }
    usage = bits[0] | (static_cast<unsigned>(bits[1]) << 8);
    return true;
}

bool Win32TokenPlatform::CertificateCommonName(const PlatformCertificate* certificate, char* buffer,
                                               unsigned long size) {
    if (size == 0) return false;
    buffer[0] = '\0';
    // As UTF-16, so that a name outside the ANSI code page is not folded into '?'.
    WCHAR name[kSubjectRenderingSize];
    char commonNameOid[] = szOID_COMMON_NAME;
    DWORD length = Crypt32()->nameStringW(AsContext(certificate), CERT_NAME_ATTR_TYPE, 0, commonNameOid, name,
                                          kSubjectRenderingSize);
    if (length <= 1) return false;  // only the terminator: no common name
    // A UTF-16 unit takes at most three UTF-8 bytes: cut the name to what surely fits,
    // never between the two halves of a surrogate pair.
    DWORD units = length - 1;
    const DWORD fitting = (size - 1) / 3;
    if (units > fitting) {
        units = fitting;
        if (units > 0 && name[units - 1] >= 0xD800 && name[units - 1] <= 0xDBFF) --units;
    }
    const int written = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(units), buffer,
                                            static_cast<int>(size - 1), nullptr, nullptr);
    buffer[written > 0 ? written : 0] = '\0';
    return true;
}

bool Win32TokenPlatform::IsLeadByte(unsigned char byte) const { return IsDBCSLeadByte(byte) != FALSE; }
