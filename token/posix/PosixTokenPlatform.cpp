#include "token/posix/PosixTokenPlatform.h"

#include <dlfcn.h>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "token/CivilTime.h"
#include "token/posix/PosixPinPrompt.h"

namespace {

const char kVendorModuleName[] = "AETPKSS1.dll";
X509* AsX509(PlatformCertificate* certificate) { return reinterpret_cast<X509*>(certificate); }
const X509* AsX509(const PlatformCertificate* certificate) { return reinterpret_cast<const X509*>(certificate); }

bool NotAfterTicks(const X509* certificate, std::uint64_t& ticks) {
    std::tm tm;
    std::memset(&tm, 0, sizeof tm);
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &tm) != 1) return false;
    CivilTime time;
    time.year = tm.tm_year + 1900LL;
    time.month = static_cast<unsigned>(tm.tm_mon + 1);
    time.day = static_cast<unsigned>(tm.tm_mday);
    time.hour = static_cast<unsigned>(tm.tm_hour);
    time.minute = static_cast<unsigned>(tm.tm_min);
    time.second = static_cast<unsigned>(tm.tm_sec);
    ticks = TicksFromCivil(time);
    return true;
}

std::string DottedIdentifier(const ASN1_OBJECT* object) {
    const int length = OBJ_obj2txt(nullptr, 0, object, 1);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    OBJ_obj2txt(&text[0], length + 1, object, 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string HexOf(const unsigned char* bytes, int length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (int i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

struct OpenSslFree {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

std::string ValueText(const ASN1_STRING* value) {
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    std::unique_ptr<unsigned char, OpenSslFree> owned(utf8);
    if (length < 0) {
        ERR_clear_error();
        return HexOf(ASN1_STRING_get0_data(value), ASN1_STRING_length(value));
    }
    return std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
}

bool NeedsQuotes(const std::string& value) {
    if (value.empty()) return false;
    if (value.front() == ' ' || value.back() == ' ') return true;
    return value.find_first_of(",+=\"<>;#\n") != std::string::npos;
}

std::string Quoted(const std::string& value) {
    std::string text = "\"";
    for (char c : value) {
        if (c == '"') text += '"';
        text += c;
    }
    text += '"';
    return text;
}

}  // namespace

PosixTokenPlatform::PosixTokenPlatform(std::string modulePath, PinSource pinSource)
    : modulePath_(std::move(modulePath)), pinSource_(std::move(pinSource)) {}

void PosixTokenPlatform::RecordFailure(int code, const char* text) {
    lastError_ = static_cast<unsigned long>(code);
    lastErrorText_ = text != nullptr ? text : "";
}

void* PosixTokenPlatform::LoadModuleLibrary(const char* fileName) {
    const char* path = std::strcmp(fileName, kVendorModuleName) == 0 ? modulePath_.c_str() : fileName;
    errno = 0;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // dlopen keeps no code of its own; errno tells why when it was set (a missing file),
    // else the file was no loadable library.
    if (library == nullptr) RecordFailure(errno != 0 ? errno : ELIBBAD, dlerror());
    return library;
}

void* PosixTokenPlatform::FindModuleSymbol(void* library, const char* name) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) RecordFailure(ENOSYS, dlerror());
    return symbol;
}

void PosixTokenPlatform::FreeModuleLibrary(void* library) { dlclose(library); }

unsigned long PosixTokenPlatform::LastErrorCode() { return lastError_; }

PlatformCertificate* PosixTokenPlatform::DecodeCertificate(const unsigned char* der, unsigned long length) {
    const unsigned char* cursor = der;
    X509* certificate = der != nullptr && length <= 0x7FFFFFFFUL ? d2i_X509(nullptr, &cursor, static_cast<long>(length)) : nullptr;
    std::uint64_t ticks = 0;
    // A time that does not read would leave CertificateNotAfter without an answer.
    if (certificate != nullptr && !NotAfterTicks(certificate, ticks)) {
        X509_free(certificate);
        certificate = nullptr;
    }
    if (certificate == nullptr) {
        ERR_clear_error();
        RecordFailure(EBADMSG, "no DER X.509 certificate");
    }
    return reinterpret_cast<PlatformCertificate*>(certificate);
}

std::uint64_t PosixTokenPlatform::CertificateNotAfter(const PlatformCertificate* certificate) {
    std::uint64_t ticks = 0;
    NotAfterTicks(AsX509(certificate), ticks);
    return ticks;
}

std::string RenderSubjectText(const PlatformCertificate* certificate) {
    const X509_NAME* subject = X509_get_subject_name(AsX509(certificate));
    std::string text;
    int previousSet = -1;
    for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
        const int set = X509_NAME_ENTRY_set(entry);
        if (i > 0) text += set == previousSet ? " + " : ", ";
        previousSet = set;
        const std::string value = ValueText(X509_NAME_ENTRY_get_data(entry));
        text += DottedIdentifier(X509_NAME_ENTRY_get_object(entry));
        text += '=';
        text += NeedsQuotes(value) ? Quoted(value) : value;
    }
    return text;
}

// Cut to the buffer and terminated within it, as CertNameToStrA does.
void PosixTokenPlatform::RenderSubject(const PlatformCertificate* certificate, char* buffer, unsigned long size) {
    if (size == 0) return;
    const std::string text = RenderSubjectText(certificate);
    const std::size_t length = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void PosixTokenPlatform::FreeCertificate(PlatformCertificate* certificate) { X509_free(AsX509(certificate)); }

void PosixTokenPlatform::CertificateIssuer(const PlatformCertificate* certificate, const unsigned char*& der,
                                           unsigned long& length) {
    std::size_t size = 0;
    der = nullptr;
    // A decoded certificate keeps its names' encodings: this only points into them.
    if (X509_NAME_get0_der(X509_get_issuer_name(AsX509(certificate)), &der, &size) != 1) size = 0;
    length = static_cast<unsigned long>(size);
}

bool PosixTokenPlatform::CertificateKeyUsage(const PlatformCertificate* certificate, unsigned& usage) {
    // OpenSSL caches the extensions it decodes in the certificate, hence the cast.
    X509* x509 = const_cast<X509*>(AsX509(certificate));
    const std::uint32_t flags = X509_get_extension_flags(x509);
    ERR_clear_error();
    if ((flags & EXFLAG_INVALID) != 0 || (flags & EXFLAG_KUSAGE) == 0) return false;
    usage = static_cast<unsigned>(X509_get_key_usage(x509));
    return true;
}

bool PosixTokenPlatform::CertificateCommonName(const PlatformCertificate* certificate, char* buffer,
                                               unsigned long size) {
    if (size == 0) return false;
    buffer[0] = '\0';
    const X509_NAME* subject = X509_get_subject_name(AsX509(certificate));
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return false;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    // A value that does not convert is compared by its bytes as they stand.
    const unsigned char* bytes = length >= 0 ? utf8 : ASN1_STRING_get0_data(value);
    const std::size_t count = static_cast<std::size_t>(length >= 0 ? length : ASN1_STRING_length(value));
    const std::size_t copied = std::min<std::size_t>(count, size - 1);
    std::memcpy(buffer, bytes, copied);
    buffer[copied] = '\0';
    OPENSSL_free(utf8);
    ERR_clear_error();
    return true;
}

// UTF-8 has no lead bytes in the double-byte sense: every byte is searched on its own.
bool PosixTokenPlatform::IsLeadByte(unsigned char) const { return false; }

std::unique_ptr<PinPrompt> PosixTokenPlatform::CreatePinPrompt() {
    return std::unique_ptr<PinPrompt>(
        new (std::nothrow) PosixPinPrompt(pinSource_.input, pinSource_.output, pinSource_.prompt));
}
