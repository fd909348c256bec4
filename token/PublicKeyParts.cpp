#include "token/PublicKeyParts.h"

#include <cstring>

#include "token/ClearResult.h"
#include "token/DerReader.h"

namespace {

constexpr unsigned char kDerOctetString = 0x04;
// 1.2.840.113549.1.1.1 and 1.2.840.10045.2.1, their contents.
const unsigned char kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const unsigned char kEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};

template <std::size_t N>
bool IsOid(const DerElement& element, const unsigned char (&oid)[N]) {
    return element.tag == kDerObjectIdentifier && element.contentSize == N &&
           std::memcmp(element.content, oid, N) == 0;
}

// An unsigned integer's bytes, less its leading zeros: a DER INTEGER carries one for the
// sign, and a module may pad a modulus to its full width.
bool AssignUnsigned(const unsigned char* bytes, std::size_t size, ByteString& value) {
    while (size > 0 && bytes[0] == 0) {
        ++bytes;
        --size;
    }
    return value.Assign(bytes, size);
}

// The BIT STRING's bits, whole octets only.
bool BitStringOctets(const DerElement& bits, const unsigned char*& octets, std::size_t& size) {
    if (bits.tag != kDerBitString || bits.contentSize < 1 || bits.content[0] != 0) return false;
    octets = bits.content + 1;
    size = bits.contentSize - 1;
    return true;
}

int ReadRsaKey(const unsigned char* octets, std::size_t size, PublicKeyParts& parts) {
    DerReader outer(octets, size);
    DerElement key, modulus, exponent;
    if (!outer.Next(kDerSequence, key) || !outer.AtEnd()) return kClearSuccess;
    DerReader inner(key);
    if (!inner.Next(kDerInteger, modulus) || !inner.Next(kDerInteger, exponent) || !inner.AtEnd()) {
        return kClearSuccess;
    }
    return SetRsaKeyParts(modulus.content, modulus.contentSize, exponent.content, exponent.contentSize, parts);
}

// The content of an OCTET STRING that is the whole of `bytes`; false when it is not one.
bool Unwrapped(const ByteString& bytes, const unsigned char*& content, std::size_t& size) {
    DerReader reader(bytes.Data(), bytes.Size());
    DerElement octets;
    if (!reader.Next(kDerOctetString, octets) || !reader.AtEnd()) return false;
    content = octets.content;
    size = octets.contentSize;
    return true;
}

bool Equal(const ByteString& a, const unsigned char* b, std::size_t size) {
    return a.Size() == size && (size == 0 || std::memcmp(a.Data(), b, size) == 0);
}

// A raw point is never the wrapping of the other side's point unless its bytes happen to
// read as one: each side is tried as it stands and unwrapped.
bool SamePoint(const ByteString& a, const ByteString& b) {
    if (a == b) return true;
    const unsigned char* content = nullptr;
    std::size_t size = 0;
    if (Unwrapped(a, content, size) && Equal(b, content, size)) return true;
    return Unwrapped(b, content, size) && Equal(a, content, size);
}

}  // namespace

int ReadCertificatePublicKey(const unsigned char* info, std::size_t size, PublicKeyParts& parts) {
    parts = PublicKeyParts();
    DerReader top(info, size);
    DerElement keyInfo, algorithm, oid, key;
    if (!top.Next(kDerSequence, keyInfo)) return kClearSuccess;
    DerReader fields(keyInfo);
    if (!fields.Next(kDerSequence, algorithm) || !fields.Next(kDerBitString, key) || !fields.AtEnd()) {
        return kClearSuccess;
    }
    DerReader algorithmFields(algorithm);
    if (!algorithmFields.Next(kDerObjectIdentifier, oid)) return kClearSuccess;
    const unsigned char* octets = nullptr;
    std::size_t octetCount = 0;
    if (!BitStringOctets(key, octets, octetCount)) return kClearSuccess;
    if (IsOid(oid, kRsaEncryption)) return ReadRsaKey(octets, octetCount, parts);
    DerElement curve;
    if (!IsOid(oid, kEcPublicKey) || !algorithmFields.Next(kDerObjectIdentifier, curve) || !algorithmFields.AtEnd()) {
        return kClearSuccess;
    }
    return SetEcKeyParts(curve.encoding, curve.encodingSize, octets, octetCount, parts);
}

int SetRsaKeyParts(const unsigned char* modulus, std::size_t modulusSize, const unsigned char* exponent,
                   std::size_t exponentSize, PublicKeyParts& parts) {
    parts = PublicKeyParts();
    if (!AssignUnsigned(modulus, modulusSize, parts.modulus)) return kClearOutOfMemory;
    if (exponent != nullptr && !AssignUnsigned(exponent, exponentSize, parts.exponent)) return kClearOutOfMemory;
    if (!parts.modulus.Empty()) parts.kind = PublicKeyKind::kRsa;
    return kClearSuccess;
}

int SetEcKeyParts(const unsigned char* curve, std::size_t curveSize, const unsigned char* point,
                  std::size_t pointSize, PublicKeyParts& parts) {
    parts = PublicKeyParts();
    if (!parts.curve.Assign(curve, curveSize) || !parts.point.Assign(point, pointSize)) return kClearOutOfMemory;
    if (!parts.curve.Empty() && !parts.point.Empty()) parts.kind = PublicKeyKind::kEc;
    return kClearSuccess;
}

bool SamePublicKey(const PublicKeyParts& a, const PublicKeyParts& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case PublicKeyKind::kRsa:
        return a.modulus == b.modulus && (a.exponent.Empty() || b.exponent.Empty() || a.exponent == b.exponent);
    case PublicKeyKind::kEc:
        return a.curve == b.curve && SamePoint(a.point, b.point);
    case PublicKeyKind::kUnknown:
        break;
    }
    return false;
}
