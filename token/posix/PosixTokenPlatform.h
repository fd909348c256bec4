// The token clean-up's platform on Linux and other POSIX systems: dlopen for the module,
// OpenSSL for certificates, UTF-8 text, and a console PIN prompt.
#pragma once
#include <unistd.h>

#include <string>

#include "token/TokenPlatform.h"

// Where a run's PIN comes from: `prompt` is written to `output`, then one line is read from
// `input`, without echo when it is a terminal.
struct PinSource {
    int input = STDIN_FILENO;
    int output = STDERR_FILENO;
    std::string prompt;
};

class PosixTokenPlatform : public TokenPlatform {
public:
    // modulePath is loaded whenever the clean-up asks for the vendor's "AETPKSS1.dll".
    explicit PosixTokenPlatform(std::string modulePath, PinSource pinSource = PinSource());

    void* LoadModuleLibrary(const char* fileName) override;
    void* FindModuleSymbol(void* library, const char* name) override;
    void FreeModuleLibrary(void* library) override;
    unsigned long LastErrorCode() override;
    PlatformCertificate* DecodeCertificate(const unsigned char* der, unsigned long length) override;
    void RenderSubject(const PlatformCertificate* certificate, char* buffer, unsigned long size) override;
    int ReadCertificate(const PlatformCertificate* certificate, CertificateReading& reading) override;
    void FreeCertificate(PlatformCertificate* certificate) override;
    const unsigned char* EncodedCertificate(const PlatformCertificate* certificate, std::size_t& size) override;
    bool Sha256(const unsigned char* data, std::size_t size, unsigned char (&digest)[kSha256Size]) override;
    std::uint64_t CurrentTime() override;
    bool IsLeadByte(unsigned char byte) const override;
    std::unique_ptr<PinPrompt> CreatePinPrompt() override;
    // Nothing: a front end on POSIX tells every failure in words of its own.
    void ShowMessage(const char*) override {}

    // The loader's own words for the last failure (dlerror), for a diagnostic.
    const std::string& LastErrorText() const { return lastErrorText_; }

private:
    void RecordFailure(int code, const char* text);

    std::string modulePath_;
    PinSource pinSource_;
    unsigned long lastError_ = 0;
    std::string lastErrorText_;
};

// The subject in the dotted-identifier form of the Windows CertNameToStrA
// (CERT_OID_NAME_STR), values in UTF-8, uncut. A value that is no text is "#" and its hex.
std::string RenderSubjectText(const PlatformCertificate* certificate);
