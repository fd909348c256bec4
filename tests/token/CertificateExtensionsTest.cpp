// The extensions are decoded once each: a decode that runs out of memory, whichever it is,
// ends the reading with kClearOutOfMemory and never leaves a null result to be read.
#include <gtest/gtest.h>

#include "tests/support/CertBuilder.h"
#include "token/ClearResult.h"
#include "token/win32/CertificateExtensions.h"

using namespace testsupport;

namespace {

// CryptDecodeObjectEx, except that its call number `failing` fails with `error` as the
// system's would.
unsigned long g_calls = 0;
unsigned long g_failing = 0;
DWORD g_error = 0;

BOOL WINAPI FailingDecode(DWORD encoding, LPCSTR type, const BYTE* encoded, DWORD size, DWORD flags,
                          PCRYPT_DECODE_PARA parameters, void* decoded, DWORD* decodedSize) {
    if (++g_calls == g_failing) {
        SetLastError(g_error);
        return FALSE;
    }
    return CryptDecodeObjectEx(encoding, type, encoded, size, flags, parameters, decoded, decodedSize);
}

struct DecodedCertificate {
    explicit DecodedCertificate(const Bytes& der)
        : context(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()))) {}
    ~DecodedCertificate() { CertFreeCertificateContext(context); }
    PCCERT_CONTEXT context;
};

Bytes CertificateWithEveryExtension() {
    CertificateFields fields;
    fields.subject = Subject({{"2.5.4.3", "Alice Smith"}});
    fields.keyUsage = KeyUsageExtension{kKeyUsageDigitalSignature | kKeyUsageKeyEncipherment, true};
    fields.extendedKeyUsage = std::vector<std::string>{"1.3.6.1.5.5.7.3.2"};
    fields.authority = false;
    return BuildCertificate(fields);
}

int ReadFailingAt(const CERT_INFO& info, unsigned long failing, DWORD error, CertificateReading& reading) {
    g_calls = 0;
    g_failing = failing;
    g_error = error;
    return ReadCertificateExtensions(info, &FailingDecode, reading);
}

TEST(CertificateExtensions, ADecodeThatRunsOutOfMemoryEndsTheReadingWithOutOfMemory) {
    const DecodedCertificate certificate(CertificateWithEveryExtension());
    ASSERT_NE(nullptr, certificate.context);
    const CERT_INFO& info = *certificate.context->pCertInfo;

    unsigned long failed = 0;
    for (unsigned long nth = 1;; ++nth) {
        CertificateReading reading;
        const int result = ReadFailingAt(info, nth, static_cast<DWORD>(E_OUTOFMEMORY), reading);
        if (g_calls < nth) {
            // Past the last decode: every extension read as it stands.
            EXPECT_EQ(kClearSuccess, result);
            EXPECT_TRUE(reading.extensionsReadable);
            EXPECT_TRUE(reading.hasKeyUsage);
            EXPECT_EQ(kKeyUsageDigitalSignature | kKeyUsageKeyEncipherment, reading.keyUsage);
            EXPECT_TRUE(reading.hasExtendedKeyUsage);
            EXPECT_FALSE(reading.isAuthority);
            break;
        }
        ++failed;
        EXPECT_EQ(kClearOutOfMemory, result) << "decode " << nth;
        ASSERT_LT(nth, 20u) << "the reading never stops decoding";
    }
    EXPECT_EQ(3u, failed) << "each extension is decoded once";
}

// Bytes that are no such extension are the certificate's own fault: its extensions are
// unreadable, and the reading goes on.
TEST(CertificateExtensions, ADecodeThatFindsNoSuchStructureMarksTheExtensionsUnreadable) {
    const DecodedCertificate certificate(CertificateWithEveryExtension());
    ASSERT_NE(nullptr, certificate.context);
    for (unsigned long nth = 1; nth <= 3; ++nth) {
        CertificateReading reading;
        EXPECT_EQ(kClearSuccess, ReadFailingAt(*certificate.context->pCertInfo, nth,
                                               static_cast<DWORD>(CRYPT_E_ASN1_BADTAG), reading))
            << "decode " << nth;
        EXPECT_FALSE(reading.extensionsReadable) << "decode " << nth;
    }
}

}  // namespace
