/*
 * Implements the clean-up's system services with dlopen and OpenSSL. DecodeCertificate turns a
 * token's bytes into an owned PlatformCertificate, which the rendering, reading and encoding
 * methods then borrow until FreeCertificate deletes it. It accepts only a certificate whose
 * validity times convert to ticks, and ReadCertificate relies on that. Loading, lookup and
 * decoding failures are stored in the platform object for LastErrorCode and LastErrorText, while
 * OpenSSL's own error queue is emptied where a failed conversion is expected and handled.
 */
#include "token/posix/PosixTokenPlatform.h"

#include <dlfcn.h>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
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
#include "token/ClearResult.h"
#include "token/posix/PosixPinPrompt.h"

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// OpenSSL's certificate, and the bytes it was decoded from: OpenSSL would encode the
// certificate anew, in DER, which are other bytes when the value was not DER.
struct PlatformCertificate {
    std::unique_ptr<X509, X509Free> x509;
    ByteString encoded;
};

namespace {

// The one name that LoadModuleLibrary replaces with the configured path. The match is exact, case
// included; another name goes to dlopen as it stands.
const char kVendorModuleName[] = "AETPKSS1.dll";
const X509* AsX509(const PlatformCertificate* certificate) { return certificate->x509.get(); }

// A tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January 2024. No
// time zone is applied, so callers must pass UTC fields. Certificate times and the clock both come
// through here, which makes their ticks comparable.
std::uint64_t TicksOf(const std::tm& tm) {
    CivilTime time;
    time.year = tm.tm_year + 1900LL;
    time.month = static_cast<unsigned>(tm.tm_mon + 1);
    time.day = static_cast<unsigned>(tm.tm_mday);
    time.hour = static_cast<unsigned>(tm.tm_hour);
    time.minute = static_cast<unsigned>(tm.tm_min);
    time.second = static_cast<unsigned>(tm.tm_sec);
    return TicksFromCivil(time);
}

bool TimeTicks(const ASN1_TIME* value, std::uint64_t& ticks) {
    std::tm tm;
    std::memset(&tm, 0, sizeof tm);
    // A fraction of a second is read and dropped. Ticks begin in 1601: an earlier time has
    // none, as for CryptoAPI, which does not decode such a certificate.
    if (ASN1_TIME_to_tm(value, &tm) != 1 || tm.tm_year + 1900 < 1601) return false;
    ticks = TicksOf(tm);
    return true;
}

bool ValidityTicks(const X509* certificate, std::uint64_t& notBefore, std::uint64_t& notAfter) {
    return TimeTicks(X509_get0_notBefore(certificate), notBefore) && TimeTicks(X509_get0_notAfter(certificate), notAfter);
}

std::string DottedIdentifier(const ASN1_OBJECT* object) {
    const int length = OBJ_obj2txt(nullptr, 0, object, 1);
    if (length <= 0) return std::string();
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    OBJ_obj2txt(&text[0], length + 1, object, 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The bytes 04 AF give "#04AF"; no bytes give "#" alone.
std::string HexOf(const unsigned char* bytes, int length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "#";
    for (int i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

// Buffers that OpenSSL allocated must go back through its own allocator, not through delete.
struct OpenSslFree {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

// A negative length means the value could not be converted, and its raw bytes are shown as hex.
// Length 0 is a valid empty value and gives an empty string.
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
    // Must come first: front() and back() are undefined on an empty string.
    if (value.empty()) return false;
    if (value.front() == ' ' || value.back() == ' ') return true;
    return value.find_first_of(",+=\"<>;#\n") != std::string::npos;
}

// A quote inside the value is doubled, so a"b becomes "a""b" and the closing quote stays
// recognisable.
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

// Copies the text, because dlerror's message lasts only until the next loader call, and takes null
// as empty. A later success does not reset the record, so it has meaning only right after a
// failure.
void PosixTokenPlatform::RecordFailure(int code, const char* text) {
    lastError_ = static_cast<unsigned long>(code);
    lastErrorText_ = text != nullptr ? text : "";
}

void* PosixTokenPlatform::LoadModuleLibrary(const char* fileName) {
    const char* path = std::strcmp(fileName, kVendorModuleName) == 0 ? modulePath_.c_str() : fileName;
    // A code left over from an earlier call would otherwise be reported as the reason for this
    // failure.
    errno = 0;
    // RTLD_NOW makes a module with unresolved functions fail here instead of at a later call;
    // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded afterwards.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // dlopen keeps no code of its own; errno tells why when it was set (a missing file),
    // else the file was no loadable library.
    if (library == nullptr) RecordFailure(errno != 0 ? errno : ELIBBAD, dlerror());
    return library;
}

void* PosixTokenPlatform::FindModuleSymbol(void* library, const char* name) {
    // Discards an older message, so that the one read after dlsym belongs to this lookup.
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) RecordFailure(ENOSYS, dlerror());
    return symbol;
}

void PosixTokenPlatform::FreeModuleLibrary(void* library) { dlclose(library); }

unsigned long PosixTokenPlatform::LastErrorCode() { return lastError_; }

PlatformCertificate* PosixTokenPlatform::DecodeCertificate(const unsigned char* der, unsigned long length) {
    // d2i_X509 moves this pointer past what it decoded, while der stays at the start. If a
    // 1200-byte value holds a certificate of 1000 bytes, cursor - der is 1000 and the 200 bytes
    // after it are not kept.
    const unsigned char* cursor = der;
    std::unique_ptr<X509, X509Free> x509(
        der != nullptr && length <= 0x7FFFFFFFUL ? d2i_X509(nullptr, &cursor, static_cast<long>(length)) : nullptr);
    std::uint64_t notBefore = 0, notAfter = 0;
    // A time that does not read would leave the reading without an answer.
    if (!x509 || !ValidityTicks(x509.get(), notBefore, notAfter)) {
        ERR_clear_error();
        RecordFailure(EBADMSG, "no DER X.509 certificate");
        return nullptr;
    }
    std::unique_ptr<PlatformCertificate> certificate(new (std::nothrow) PlatformCertificate);
    if (!certificate || !certificate->encoded.Assign(der, static_cast<std::size_t>(cursor - der))) {
        RecordFailure(ENOMEM, "out of memory");
        return nullptr;
    }
    certificate->x509 = std::move(x509);
    // The caller now owns the object and must hand it back through FreeCertificate. On the failure
    // paths above, the smart pointers free whatever was built.
    return certificate.release();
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
    // Without room for even the terminator nothing is written; size - 1 below would also wrap
    // round to a huge length.
    if (size == 0) return;
    const std::string text = RenderSubjectText(certificate);
    const std::size_t length = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void PosixTokenPlatform::FreeCertificate(PlatformCertificate* certificate) { delete certificate; }

const unsigned char* PosixTokenPlatform::EncodedCertificate(const PlatformCertificate* certificate, std::size_t& size) {
    size = certificate->encoded.Size();
    return certificate->encoded.Data();
}

bool PosixTokenPlatform::Sha256(const unsigned char* data, std::size_t size, unsigned char (&digest)[kSha256Size]) {
    unsigned int length = 0;
    const bool hashed = EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) == 1 && length == kSha256Size;
    ERR_clear_error();
    return hashed;
}

namespace {

// A name whose encoding cannot be had becomes empty and is no failure in itself. False comes only
// from Assign, and ReadCertificate reports it as out of memory.
bool AssignName(const X509_NAME* name, ByteString& der) {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    // A decoded certificate keeps its names' encodings: this only points into them.
    if (X509_NAME_get0_der(const_cast<X509_NAME*>(name), &bytes, &size) != 1) return der.Assign(nullptr, 0);
    return der.Assign(bytes, size);
}

// The subject's own first common name; an empty one is none.
bool ReadCommonName(const X509* certificate, CertificateReading& reading) {
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // The -1 starts the search before the first entry. A negative result means there is no common
    // name, which leaves the reading untouched and still counts as success.
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return true;
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    std::unique_ptr<unsigned char, OpenSslFree> owned(utf8);
    ERR_clear_error();
    // A value that does not convert is taken by its bytes as they stand.
    const unsigned char* bytes = length >= 0 ? utf8 : ASN1_STRING_get0_data(value);
    const std::size_t size = static_cast<std::size_t>(length >= 0 ? length : ASN1_STRING_length(value));
    reading.hasCommonName = size > 0;
    return reading.commonName.Assign(bytes, size);
}

// Besides those the reading uses, the extensions whose decoding both platforms check (the
// Windows platform has the same list).
const int kCheckedExtensionNids[] = {NID_authority_key_identifier, NID_subject_key_identifier, NID_subject_alt_name};

// Each kind of extension decodes to its own structure, so the nid must travel with the pointer to
// find the template that frees it. unique_ptr calls this only for a non-null pointer, that is
// after OpenSSL has found a method for the nid and decoded with it.
struct ExtensionFree {
    int nid;
    void operator()(void* decoded) const {
        ASN1_item_free(static_cast<ASN1_VALUE*>(decoded), ASN1_ITEM_ptr(X509V3_EXT_get_nid(nid)->it));
    }
};
using DecodedExtension = std::unique_ptr<void, ExtensionFree>;

// One extension decoded; null when it is absent, or when it does not decode or occurs twice,
// and then `readable` turns false (OpenSSL says -1 for absent).
DecodedExtension Decoded(const X509* certificate, int nid, bool& readable) {
    // After the call this is -1 for absent, -2 for more than one occurrence, else the critical
    // flag. The function only ever lowers `readable`, so one flag can gather the outcome of
    // several calls.
    int found = -1;
    DecodedExtension decoded(X509_get_ext_d2i(certificate, nid, &found, nullptr), ExtensionFree{nid});
    ERR_clear_error();
    if (!decoded && found != -1) readable = false;
    return decoded;
}

int ReadExtensions(const X509* certificate, CertificateReading& reading) {
    bool readable = true;
    const DecodedExtension usage = Decoded(certificate, NID_key_usage, readable);
    const DecodedExtension extendedUsage = Decoded(certificate, NID_ext_key_usage, readable);
    const DecodedExtension basic = Decoded(certificate, NID_basic_constraints, readable);
    // The decoded value is freed at once; only its effect on `readable` counts.
    for (const int nid : kCheckedExtensionNids) Decoded(certificate, nid, readable);
    reading.extensionsReadable = readable;
    // An extension that does not decode is a finding about the certificate, told by
    // extensionsReadable, not an error of the run; the usage and authority fields are then not
    // filled.
    if (!readable) return 0;

    if (usage) {
        const auto* bits = static_cast<const ASN1_BIT_STRING*>(usage.get());
        reading.hasKeyUsage = true;
        // The first byte fills the low eight bits and the second the next eight: the bytes A0 80
        // give 0x80A0. A shorter string leaves the missing bits clear.
        if (bits->length > 0) reading.keyUsage = bits->data[0];
        if (bits->length > 1) reading.keyUsage |= static_cast<unsigned>(bits->data[1]) << 8;
    }
    if (extendedUsage) {
        const auto* usages = static_cast<const EXTENDED_KEY_USAGE*>(extendedUsage.get());
        reading.hasExtendedKeyUsage = true;
        for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i) {
            char dotted[128];
            const int length = OBJ_obj2txt(dotted, sizeof dotted, sk_ASN1_OBJECT_value(usages, i), 1);
            // OBJ_obj2txt returns the full length even when it had to cut the text. Up to 127
            // characters fit beside the terminator; from 128 on the identifier is incomplete and
            // must not be compared, so the extensions count as unreadable.
            if (length <= 0 || length >= static_cast<int>(sizeof dotted)) {
                reading.extensionsReadable = false;
                return 0;
            }
            if (!AddExtendedKeyUsage(reading, dotted, static_cast<std::size_t>(length))) return kClearOutOfMemory;
        }
    }
    reading.isAuthority = basic && static_cast<const BASIC_CONSTRAINTS*>(basic.get())->ca != 0;
    return 0;
}

}  // namespace

int PosixTokenPlatform::ReadCertificate(const PlatformCertificate* certificate, CertificateReading& reading) {
    const X509* x509 = AsX509(certificate);
    // Decoding checked that both times read.
    ValidityTicks(x509, reading.notBefore, reading.notAfter);
    if (!AssignName(X509_get_subject_name(x509), reading.subject) ||
        !AssignName(X509_get_issuer_name(x509), reading.issuer) || !ReadCommonName(x509, reading)) {
        return kClearOutOfMemory;
    }
    return ReadExtensions(x509, reading);
}

std::uint64_t PosixTokenPlatform::CurrentTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm;
    std::memset(&tm, 0, sizeof tm);
    // UTC, not local time, because certificate times are converted as UTC too.
    gmtime_r(&now, &tm);
    return TicksOf(tm);
}

// UTF-8 has no lead bytes in the double-byte sense: every byte is searched on its own.
bool PosixTokenPlatform::IsLeadByte(unsigned char) const { return false; }

// Each call builds a fresh prompt from the stored source. The result is null when the prompt
// object cannot be allocated.
std::unique_ptr<PinPrompt> PosixTokenPlatform::CreatePinPrompt() {
    return std::unique_ptr<PinPrompt>(
        new (std::nothrow) PosixPinPrompt(pinSource_.input, pinSource_.output, pinSource_.prompt));
}
