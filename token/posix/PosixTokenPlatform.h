// The token clean-up's platform on Linux and other POSIX systems: dlopen for the module,
// OpenSSL for certificates, UTF-8 text, and the console for the PIN prompt and messages.
#pragma once
#include <cstdio>
#include <string>

#include "token/TokenPlatform.h"

// Where the prompt and the messages go; the defaults are the process's own console.
struct PosixConsole {
    int pinInput = 0;             // read without echo when it is a terminal
    std::FILE* prompts = stderr;  // the PIN prompt's text
    std::FILE* messages = stdout; // ShowMessage, converted to UTF-8
};

class PosixTokenPlatform : public TokenPlatform {
public:
    // modulePath is loaded whenever the clean-up asks for the vendor's "AETPKSS1.dll".
    explicit PosixTokenPlatform(std::string modulePath, PosixConsole console = PosixConsole());

    void* LoadModuleLibrary(const char* fileName) override;
    void* FindModuleSymbol(void* library, const char* name) override;
    void FreeModuleLibrary(void* library) override;
    unsigned long LastErrorCode() override;
    PlatformCertificate* DecodeCertificate(const unsigned char* der, unsigned long length) override;
    std::uint64_t CertificateNotAfter(const PlatformCertificate* certificate) override;
    void RenderSubject(const PlatformCertificate* certificate, char* buffer, unsigned long size) override;
    void FreeCertificate(PlatformCertificate* certificate) override;
    void CertificateIssuer(const PlatformCertificate* certificate, const unsigned char*& der,
                           unsigned long& length) override;
    bool CertificateKeyUsage(const PlatformCertificate* certificate, unsigned& usage) override;
    bool IsLeadByte(unsigned char byte) const override;
    std::unique_ptr<PinPrompt> CreatePinPrompt() override;
    void ShowMessage(const char* text) override;

    // The loader's own words for the last failure (dlerror), for a diagnostic.
    const std::string& LastErrorText() const { return lastErrorText_; }

private:
    void RecordFailure(int code, const char* text);

    std::string modulePath_;
    PosixConsole console_;
    unsigned long lastError_ = 0;
    std::string lastErrorText_;
};

// The subject in the dotted-identifier form of the Windows CertNameToStrA
// (CERT_OID_NAME_STR), values in UTF-8, uncut. A value that is no text is "#" and its hex.
std::string RenderSubjectText(const PlatformCertificate* certificate);

// Code page 936 (GBK) bytes as UTF-8; bytes that do not convert become U+FFFD.
std::string Utf8FromGbk(const char* text);
