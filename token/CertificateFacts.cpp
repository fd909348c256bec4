/*
 * Collects the certificate facts that go into a record, working from the DER bytes that the
 * platform hands over. ReadCertificateFacts splits the DER into its parts, then fills names,
 * serial, public key and digests in that order. The first step that fails ends the run with its
 * result code, and fields filled before it keep their values.
 */
#include "token/CertificateFacts.h"

#include <memory>
#include <new>

#include "token/ClearResult.h"
#include "token/DerReader.h"
#include "token/NameText.h"

namespace {

bool AssignHex(const unsigned char* bytes, std::size_t size, ByteString& hex) {
    static const char kDigits[] = "0123456789abcdef";
    // The extra byte is never written: Assign takes the length explicitly, so the text carries no
    // terminator.
    std::unique_ptr<char[]> text(new (std::nothrow) char[2 * size + 1]);
    if (!text) return false;
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return hex.Assign(text.get(), 2 * size);
}

bool AssignSerial(const DerElement& integer, ByteString& hex) {
    // The size test comes first, so content[1] is read only when it exists and a serial of zero
    // stays "00". Content 00 80 becomes "80"; 00 7f keeps both bytes, since 7f needs no sign byte.
    const bool signByte = integer.contentSize > 1 && integer.content[0] == 0 && (integer.content[1] & 0x80) != 0;
    const std::size_t skipped = signByte ? 1 : 0;
    return AssignHex(integer.content + skipped, integer.contentSize - skipped, hex);
}

// 0, kClearOutOfMemory, or kClearUnexplainedFailure when the system hashed nothing.
int AssignSha256(TokenPlatform& platform, const DerElement& element, ByteString& hex) {
    unsigned char digest[kSha256Size];
    if (!platform.Sha256(element.encoding, element.encodingSize, digest)) return kClearUnexplainedFailure;
    // AssignHex fails only for want of memory, so its false maps to that one code.
    return AssignHex(digest, sizeof digest, hex) ? kClearSuccess : kClearOutOfMemory;
}

int ReadNames(const CertificateParts& parts, CertificateFacts& facts) {
    const DerElement& subject = parts.subject;
    const DerElement& issuer = parts.issuer;
    int result = RenderNameRfc4514(subject.encoding, subject.encodingSize, facts.subject);
    if (result == kClearSuccess) result = RenderNameRfc4514(issuer.encoding, issuer.encodingSize, facts.issuer);
    if (result == kClearSuccess) {
        result = FirstCommonNameText(issuer.encoding, issuer.encodingSize, facts.issuerCommonName);
    }
    return result;
}

}  // namespace

int ReadCertificateFacts(TokenPlatform& platform, const PlatformCertificate* certificate, CertificateFacts& facts) {
    std::size_t size = 0;
    const unsigned char* der = platform.EncodedCertificate(certificate, size);
    CertificateParts parts;
    // Until this succeeds no part may be used, and facts is still untouched.
    if (!FindCertificateParts(der, size, parts)) return kDerMalformed;
    int result = ReadNames(parts, facts);
    if (result != kClearSuccess) return result;
    const DerElement& publicKey = parts.subjectPublicKeyInfo;
    if (!AssignSerial(parts.serialNumber, facts.serial) ||
        !facts.publicKeyInfo.Assign(publicKey.encoding, publicKey.encodingSize)) {
        return kClearOutOfMemory;
    }
    result = AssignSha256(platform, parts.certificate, facts.sha256);
    return result != kClearSuccess ? result : AssignSha256(platform, publicKey, facts.publicKeySha256);
}
