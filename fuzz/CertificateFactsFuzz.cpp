// libFuzzer target: any bytes as the DER that velkor-clean's record reads a certificate's
// facts from: walked to the certificate's parts, its names (and the bytes themselves, as a
// Name) rendered as RFC 4514 text with their first common names; and, where OpenSSL decodes
// the bytes, the facts read through the POSIX platform.
#include <cstdint>
#include <cstring>

#include "token/CertificateFacts.h"
#include "token/ClearResult.h"
#include "token/DerReader.h"
#include "token/NameText.h"
#include "token/posix/PosixTokenPlatform.h"

namespace {

// The length of the UTF-8 sequence that `lead` starts; 0 when it starts none.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead < 0xE0) return 2;
    if (lead >= 0xE0 && lead < 0xF0) return 3;
    if (lead >= 0xF0 && lead < 0xF5) return 4;
    return 0;
}

// Well-formed UTF-8 (RFC 3629), checked here on its own terms.
bool IsUtf8(const ByteString& text) {
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    const unsigned char* bytes = text.Data();
    for (std::size_t i = 0; i < text.Size();) {
        const std::size_t length = SequenceLength(bytes[i]);
        if (length == 0 || text.Size() - i < length) return false;
        std::uint32_t code = length == 1 ? bytes[i] : bytes[i] & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool Within(const DerElement& element, const std::uint8_t* data, std::size_t size) {
    return element.encoding >= data && element.encodingSize <= size &&
           static_cast<std::size_t>(element.encoding - data) <= size - element.encodingSize;
}

// Both readings of a Name agree on whether it is one, and give UTF-8.
void RenderName(const unsigned char* der, std::size_t size) {
    ByteString text, commonName;
    const int rendered = RenderNameRfc4514(der, size, text);
    const int found = FirstCommonNameText(der, size, commonName);
    if (rendered != found || (rendered != kClearSuccess && rendered != kDerMalformed)) __builtin_trap();
    if (!IsUtf8(text) || !IsUtf8(commonName)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PosixTokenPlatform platform("unused");
    RenderName(data, size);
    CertificateParts parts;
    if (FindCertificateParts(data, size, parts)) {
        for (const DerElement* part : {&parts.certificate, &parts.serialNumber, &parts.issuer, &parts.subject,
                                       &parts.subjectPublicKeyInfo}) {
            if (!Within(*part, data, size)) __builtin_trap();
        }
        RenderName(parts.subject.encoding, parts.subject.encodingSize);
        RenderName(parts.issuer.encoding, parts.issuer.encodingSize);
    }
    PlatformCertificate* certificate = platform.DecodeCertificate(data, static_cast<unsigned long>(size));
    if (certificate == nullptr) return 0;
    CertificateFacts facts;
    const int result = ReadCertificateFacts(platform, certificate, facts);
    platform.FreeCertificate(certificate);
    if (result != kClearSuccess && result != kDerMalformed) __builtin_trap();
    if (result == kClearSuccess && (facts.sha256.Size() != 64 || facts.publicKeySha256.Size() != 64 ||
                                    facts.serial.Empty() || !IsUtf8(facts.subject) || !IsUtf8(facts.issuer))) {
        __builtin_trap();
    }
    return 0;
}
