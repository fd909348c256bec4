// The token clean-up's platform on Windows: LoadLibraryA under the process's DLL rules, the
// CryptoAPI and the ANSI code page's lead bytes. Each front end adds its own PIN prompt and
// messages: the dialog (DialogTokenPlatform.h) and the command line.
#pragma once
#include "token/TokenPlatform.h"

class Win32TokenPlatform : public TokenPlatform {
public:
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
};
