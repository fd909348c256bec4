// A certificate as the rules compare it. Each platform decodes a certificate's DER once into
// these plain values (token/posix with OpenSSL, token/win32 with CryptoAPI), and both give the
// same reading of the same bytes; where the two libraries disagree, the reading is the one
// that keeps more. No rule calls the platform while it compares.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "token/NothrowArray.h"

// Key usage bits, laid out as X.509 numbers them in the extension's first two bytes (and as
// both CryptoAPI and OpenSSL give them): the first byte's bits from its top, decipherOnly in
// the second byte's top bit.
constexpr unsigned kKeyUsageDigitalSignature = 0x80;
constexpr unsigned kKeyUsageNonRepudiation = 0x40;
constexpr unsigned kKeyUsageKeyEncipherment = 0x20;
constexpr unsigned kKeyUsageDataEncipherment = 0x10;
constexpr unsigned kKeyUsageKeyAgreement = 0x08;
constexpr unsigned kKeyUsageKeyCertSign = 0x04;
constexpr unsigned kKeyUsageCrlSign = 0x02;
constexpr unsigned kKeyUsageEncipherOnly = 0x01;
constexpr unsigned kKeyUsageDecipherOnly = 0x8000;

// Bytes copied without throwing, compared byte for byte.
class ByteString {
public:
    // False when memory ran out; it is empty then.
    bool Assign(const void* data, std::size_t size);
    const unsigned char* Data() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    bool operator==(const ByteString& other) const;
    bool operator!=(const ByteString& other) const { return !(*this == other); }
    // Byte by byte, a shorter string before its longer continuations.
    bool operator<(const ByteString& other) const;

private:
    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
};

struct CertificateReading {
    // The dialog's name key comes from the subject rendered in the ANSI code page; when that
    // rendering lost characters the code page cannot show, the key names no one.
    bool nameKeyLossy = false;
    // The subject's own first common name, whole, in UTF-8; an empty one counts as none, and a
    // name in an alternative name does not count.
    bool hasCommonName = false;
    ByteString commonName;
    ByteString subject;  // the whole subject name, DER
    ByteString issuer;   // the issuer's name, DER
    // Validity in ticks (token/CivilTime.h), whole seconds: a fraction of a second is dropped.
    std::uint64_t notBefore = 0;
    std::uint64_t notAfter = 0;
    // When one of the certificate's extensions does not decode, none of them is known: the key
    // may then be for anything.
    bool extensionsReadable = true;
    bool hasKeyUsage = false;
    unsigned keyUsage = 0;  // kKeyUsage...
    bool hasExtendedKeyUsage = false;
    NothrowArray<ByteString> extendedKeyUsage;  // dotted identifiers, sorted, each once
    bool isAuthority = false;  // basicConstraints says cA
};

// Adds a dotted identifier to the reading's extended key usage; false when memory ran out.
bool AddExtendedKeyUsage(CertificateReading& reading, const char* dotted, std::size_t length);

// Both readings show what the key is for, and it is the same: equal key usage (or none on
// either) and the same extended key usage (or none on either).
bool SameJob(const CertificateReading& a, const CertificateReading& b);

// True unless the key usage shows that the key can only sign: without it, or with a bit for
// encipherment or key agreement, the key may hold what only it can decrypt.
bool MayDecrypt(const CertificateReading& reading);
// The same, from the extensions' readability and the key usage alone.
bool KeyUsageMayDecrypt(bool extensionsReadable, bool hasKeyUsage, unsigned keyUsage);

// Ticks cut to the whole second.
std::uint64_t WholeSecond(std::uint64_t ticks);
