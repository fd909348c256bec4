// What the token clean-up needs from the operating system, behind one small interface so
// that the clean-up's logic is the same code on every platform. The Windows implementation
// is in token/win32.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "token/CertificateReading.h"

// A decoded X.509 certificate, owned by the platform (a CERT_CONTEXT on Windows).
struct PlatformCertificate;

constexpr std::size_t kSha256Size = 32;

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
    // The subject as zero-terminated ANSI text, every attribute as "dotted.oid=value",
    // relative names separated by ", ".
    virtual void RenderSubject(const PlatformCertificate* certificate, char* buffer, unsigned long size) = 0;
    // Everything the rules compare, read once from a decoded certificate into `reading`
    // (empty before). 0, or kClearOutOfMemory.
    virtual int ReadCertificate(const PlatformCertificate* certificate, CertificateReading& reading) = 0;
    virtual void FreeCertificate(PlatformCertificate* certificate) = 0;
    // The bytes a certificate was decoded from, as long as it lives. They start with its DER;
    // whatever a system keeps after it is none of it.
    virtual const unsigned char* EncodedCertificate(const PlatformCertificate* certificate, std::size_t& size) = 0;
    // The SHA-256 of `size` bytes; false when the system cannot compute it.
    virtual bool Sha256(const unsigned char* data, std::size_t size, unsigned char (&digest)[kSha256Size]) = 0;
    // Now, in ticks (token/CivilTime.h): a certificate valid only from a later time is not in force.
    virtual std::uint64_t CurrentTime() = 0;

    // True when the byte starts a double-byte character in the system ANSI code page.
    virtual bool IsLeadByte(unsigned char byte) const = 0;

    // User interface.
    virtual std::unique_ptr<PinPrompt> CreatePinPrompt() = 0;
    // A modal message with one OK button.
    virtual void ShowMessage(const char* text) = 0;
};
