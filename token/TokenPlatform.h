// What the token clean-up needs from the operating system, behind one small interface so
// that the clean-up's logic is the same code on every platform. The Windows implementation
// is in token/win32.
#pragma once
#include <cstdint>
#include <memory>

// A decoded X.509 certificate, owned by the platform (a CERT_CONTEXT on Windows).
struct PlatformCertificate;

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

// The PIN prompt of one clean-up run.
class PinPrompt {
public:
    virtual ~PinPrompt() = default;
    // Shows the prompt modally; true when the user confirmed a PIN.
    virtual bool Confirm() = 0;
    // The confirmed PIN: bytes in the system ANSI code page, no terminator.
    virtual const char* PinBytes() const = 0;
    virtual unsigned long PinLength() const = 0;
    // Overwrites every copy of the PIN that the prompt holds.
    virtual void WipePin() = 0;
};

class TokenPlatform {
public:
    virtual ~TokenPlatform() = default;

    // Dynamic loading. A null handle or address is a failure; LastErrorCode tells why.
    virtual void* LoadModuleLibrary(const char* fileName) = 0;
    virtual void* FindModuleSymbol(void* library, const char* name) = 0;
    virtual void FreeModuleLibrary(void* library) = 0;
    virtual unsigned long LastErrorCode() = 0;

    // Certificates. DecodeCertificate gives null when the bytes are no DER X.509 certificate.
    virtual PlatformCertificate* DecodeCertificate(const unsigned char* der, unsigned long length) = 0;
    // End of validity in 100-nanosecond units since 1601-01-01 UTC.
    virtual std::uint64_t CertificateNotAfter(const PlatformCertificate* certificate) = 0;
    // The subject as zero-terminated ANSI text, every attribute as "dotted.oid=value",
    // relative names separated by ", ".
    virtual void RenderSubject(const PlatformCertificate* certificate, char* buffer, unsigned long size) = 0;
    virtual void FreeCertificate(PlatformCertificate* certificate) = 0;
    // The issuer's name as encoded in the certificate (DER). Two issuers are the same when
    // these bytes are; valid while the certificate lives.
    virtual void CertificateIssuer(const PlatformCertificate* certificate, const unsigned char*& der,
                                   unsigned long& length) = 0;
    // The key-usage extension's bits (kKeyUsage...); false when the certificate has none or
    // it does not decode, which limits the key to nothing.
    virtual bool CertificateKeyUsage(const PlatformCertificate* certificate, unsigned& usage) = 0;
    // The subject's first common name whole, as zero-terminated UTF-8 cut to `size`: unlike
    // the name key, which ends at a comma inside the value. False when there is none.
    virtual bool CertificateCommonName(const PlatformCertificate* certificate, char* buffer, unsigned long size) = 0;

    // True when the byte starts a double-byte character in the system ANSI code page.
    virtual bool IsLeadByte(unsigned char byte) const = 0;

    // User interface.
    virtual std::unique_ptr<PinPrompt> CreatePinPrompt() = 0;
    // A modal message with one OK button.
    virtual void ShowMessage(const char* text) = 0;
};
