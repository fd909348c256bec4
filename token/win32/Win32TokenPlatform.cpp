#include "token/win32/Win32TokenPlatform.h"

#include <windows.h>
#include <wincrypt.h>

#include "base/win32/DllSearch.h"
#include "token/win32/CertificateExtensions.h"
#include "token/win32/Crypt32.h"
#include "token/CertNameKey.h"
#include "token/ClearResult.h"

namespace {

const DWORD kCertificateEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

PCCERT_CONTEXT AsContext(const PlatformCertificate* certificate) {
    return reinterpret_cast<PCCERT_CONTEXT>(certificate);
}

std::uint64_t Ticks(const FILETIME& time) {
    return WholeSecond((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Whether the name key, taken from the subject rendered in the ANSI code page, loses
// characters that the code page cannot show ("?", or a look-alike): then it may be another
// holder's key too. The key's text is found in the rendering made in UTF-16, as the name key
// takes it: from the first "2.5.4.3=" up to the next comma.
bool NameKeyLosesCharacters(const CERT_NAME_BLOB& subject) {
    if (GetACP() == CP_UTF8) return false;  // shows every character
    WCHAR wide[kSubjectRenderingSize];
    wide[0] = L'\0';
    Crypt32()->nameToStrW(kCertificateEncoding, const_cast<CERT_NAME_BLOB*>(&subject), CERT_OID_NAME_STR, wide,
                          kSubjectRenderingSize);
    wide[kSubjectRenderingSize - 1] = L'\0';
    const WCHAR* start = wcsstr(wide, L"2.5.4.3=");
    if (start == nullptr) return false;
    start += 8;
    const WCHAR* end = wcschr(start, L',');
    const int units = static_cast<int>(end != nullptr ? end - start : lstrlenW(start));
    if (units == 0) return false;
    char narrow[3 * kSubjectRenderingSize];
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, start, units, narrow, sizeof narrow, nullptr, &lost);
    return lost != FALSE;
}

// UTF-16 to UTF-8; false when memory ran out.
bool AssignUtf8(const WCHAR* text, int units, ByteString& utf8) {
    if (units <= 0) return utf8.Assign(nullptr, 0);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size > 0 ? size : 1]);
    if (!bytes) return false;
    WideCharToMultiByte(CP_UTF8, 0, text, units, bytes.get(), size, nullptr, nullptr);
    return utf8.Assign(bytes.get(), static_cast<std::size_t>(size > 0 ? size : 0));
}

// One name value as UTF-8, read as OpenSSL reads it: the types of one byte per character as
// Latin-1, UTF8String and BMPString (which CryptoAPI gives as UTF-16) and UniversalString by
// their characters, any other type by its bytes as they stand.
bool AssignValueText(const CERT_RDN_ATTR& attribute, ByteString& utf8) {
    const CERT_RDN_VALUE_BLOB& value = attribute.Value;
    switch (attribute.dwValueType) {
    case CERT_RDN_NUMERIC_STRING:
    case CERT_RDN_PRINTABLE_STRING:
    case CERT_RDN_T61_STRING:
    case CERT_RDN_IA5_STRING:
    case CERT_RDN_VISIBLE_STRING: {
        std::unique_ptr<WCHAR[]> wide(new (std::nothrow) WCHAR[value.cbData + 1]);
        if (!wide) return false;
        for (DWORD i = 0; i < value.cbData; ++i) wide[i] = value.pbData[i];
        return AssignUtf8(wide.get(), static_cast<int>(value.cbData), utf8);
    }
    case CERT_RDN_UTF8_STRING:
    case CERT_RDN_BMP_STRING:
        return AssignUtf8(reinterpret_cast<const WCHAR*>(value.pbData), static_cast<int>(value.cbData / 2), utf8);
    case CERT_RDN_UNIVERSAL_STRING: {
        // Code points, each as one unit or a surrogate pair.
        const DWORD count = value.cbData / 4;
        std::unique_ptr<WCHAR[]> wide(new (std::nothrow) WCHAR[2 * count + 1]);
        if (!wide) return false;
        int units = 0;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD code = reinterpret_cast<const DWORD*>(value.pbData)[i];
            if (code >= 0x10000) {
                wide[units++] = static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
                wide[units++] = static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                wide[units++] = static_cast<WCHAR>(code);
            }
        }
        return AssignUtf8(wide.get(), units, utf8);
    }
    default:
        return utf8.Assign(value.pbData, value.cbData);
    }
}

// The subject's own first common name (not one from an alternative name); an empty one is none.
int ReadCommonName(const CERT_NAME_BLOB& subject, CertificateReading& reading) {
    const Decoded<CERT_NAME_INFO> name = Decode<CERT_NAME_INFO>(Crypt32()->decodeObject, X509_NAME, subject);
    if (!name) return kClearSuccess;
    for (DWORD r = 0; r < name->cRDN; ++r) {
        const CERT_RDN& relative = name->rgRDN[r];
        for (DWORD a = 0; a < relative.cRDNAttr; ++a) {
            if (lstrcmpA(relative.rgRDNAttr[a].pszObjId, szOID_COMMON_NAME) != 0) continue;
            if (!AssignValueText(relative.rgRDNAttr[a], reading.commonName)) return kClearOutOfMemory;
            reading.hasCommonName = !reading.commonName.Empty();
            return kClearSuccess;
        }
    }
    return kClearSuccess;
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
    const Crypt32Functions* crypt32 = Crypt32();
    if (crypt32 == nullptr) return nullptr;
    PCCERT_CONTEXT context = crypt32->createContext(kCertificateEncoding, der, length);
    return reinterpret_cast<PlatformCertificate*>(const_cast<CERT_CONTEXT*>(context));
}

void Win32TokenPlatform::RenderSubject(const PlatformCertificate* certificate, char* buffer, unsigned long size) {
    CERT_NAME_BLOB* subject = &AsContext(certificate)->pCertInfo->Subject;
    // Only a decoded certificate gets here, so the functions are loaded.
    Crypt32()->nameToStr(kCertificateEncoding, subject, CERT_OID_NAME_STR, buffer, size);
}

void Win32TokenPlatform::FreeCertificate(PlatformCertificate* certificate) {
    Crypt32()->freeContext(AsContext(certificate));
}

const unsigned char* Win32TokenPlatform::EncodedCertificate(const PlatformCertificate* certificate, std::size_t& size) {
    size = AsContext(certificate)->cbCertEncoded;
    return AsContext(certificate)->pbCertEncoded;
}

bool Win32TokenPlatform::Sha256(const unsigned char* data, std::size_t size, unsigned char (&digest)[kSha256Size]) {
    const auto hash = Crypt32HashCertificate2();
    if (hash == nullptr || size > MAXDWORD) return false;
    DWORD length = kSha256Size;
    return hash(L"SHA256", 0, nullptr, data, static_cast<DWORD>(size), digest, &length) != FALSE &&
           length == kSha256Size;
}

int Win32TokenPlatform::ReadCertificate(const PlatformCertificate* certificate, CertificateReading& reading) {
    const CERT_INFO& info = *AsContext(certificate)->pCertInfo;
    reading.notBefore = Ticks(info.NotBefore);
    reading.notAfter = Ticks(info.NotAfter);
    if (!reading.subject.Assign(info.Subject.pbData, info.Subject.cbData) ||
        !reading.issuer.Assign(info.Issuer.pbData, info.Issuer.cbData)) {
        return kClearOutOfMemory;
    }
    reading.nameKeyLossy = NameKeyLosesCharacters(info.Subject);
    const int result = ReadCommonName(info.Subject, reading);
    return result != kClearSuccess ? result : ReadCertificateExtensions(info, Crypt32()->decodeObject, reading);
}

std::uint64_t Win32TokenPlatform::CurrentTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

bool Win32TokenPlatform::IsLeadByte(unsigned char byte) const { return IsDBCSLeadByte(byte) != FALSE; }
