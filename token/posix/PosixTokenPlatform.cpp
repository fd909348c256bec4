#include "token/posix/PosixTokenPlatform.h"

#include <dlfcn.h>
#include <iconv.h>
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

#include "token/posix/PosixPinPrompt.h"

namespace {

const char kVendorModuleName[] = "AETPKSS1.dll";
// 1601-01-01 to 1970-01-01, in seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::uint64_t kTicksPerSecond = 10000000;

X509* AsX509(PlatformCertificate* certificate) { return reinterpret_cast<X509*>(certificate); }
const X509* AsX509(const PlatformCertificate* certificate) { return reinterpret_cast<const X509*>(certificate); }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool NotAfterTicks(const X509* certificate, std::uint64_t& ticks) {
    std::tm time;
    std::memset(&time, 0, sizeof time);
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &time) != 1) return false;
    const std::int64_t days = DaysFromCivil(time.tm_year + 1900LL, time.tm_mon + 1, time.tm_mday);
    const std::int64_t seconds = days * 86400 + time.tm_hour * 3600 + time.tm_min * 60 + time.tm_sec;
    // Before 1601 there is no such time; the earliest one stands in.
    ticks = seconds < -kSecondsFrom1601To1970 ? 0 : static_cast<std::uint64_t>(seconds + kSecondsFrom1601To1970) * kTicksPerSecond;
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

struct IconvClose {
    void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};

}  // namespace

PosixTokenPlatform::PosixTokenPlatform(std::string modulePath, PosixConsole console)
    : modulePath_(std::move(modulePath)), console_(console) {}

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

// UTF-8 has no lead bytes in the double-byte sense: every byte is searched on its own.
bool PosixTokenPlatform::IsLeadByte(unsigned char) const { return false; }

std::unique_ptr<PinPrompt> PosixTokenPlatform::CreatePinPrompt() {
    return std::unique_ptr<PinPrompt>(new (std::nothrow) PosixPinPrompt(console_.pinInput, console_.prompts));
}

// The clean-up's messages are code page 936 bytes, as on Windows; the console reads UTF-8.
void PosixTokenPlatform::ShowMessage(const char* text) {
    std::fprintf(console_.messages, "%s\n", Utf8FromGbk(text).c_str());
    std::fflush(console_.messages);
}

std::string Utf8FromGbk(const char* text) {
    iconv_t descriptor = iconv_open("UTF-8", "GBK");
    if (descriptor == reinterpret_cast<iconv_t>(-1)) return text;
    std::unique_ptr<void, IconvClose> converter(descriptor);
    std::string result;
    const char* in = text;
    std::size_t inLeft = std::strlen(text);
    while (inLeft > 0) {
        char chunk[256];
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t done = iconv(descriptor, const_cast<char**>(&in), &inLeft, &out, &outLeft);
        result.append(chunk, static_cast<std::size_t>(out - chunk));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: one replacement character for its first byte.
            result += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    return result;
}
