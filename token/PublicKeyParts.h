// A public key as the cautious rule compares a key object with a certificate: RSA's modulus
// and exponent, or an EC key's curve and point. A certificate's come from its
// SubjectPublicKeyInfo, a key's from the attributes the module shows (CKA_MODULUS and
// CKA_PUBLIC_EXPONENT; CKA_EC_PARAMS and CKA_EC_POINT).
#pragma once
#include <cstddef>

#include "token/CertificateReading.h"
#include "token/Cryptoki.h"

enum class PublicKeyKind { kUnknown, kRsa, kEc };

struct PublicKeyParts {
    PublicKeyKind kind = PublicKeyKind::kUnknown;  // kUnknown: nothing to compare
    ByteString modulus;   // RSA: unsigned, without leading zero bytes
    ByteString exponent;  // RSA: likewise; empty when a key does not show it
    ByteString curve;     // EC: the DER of the named curve's identifier, as CKA_EC_PARAMS holds it
    // EC: the point's octets. A key's are as the module gave them: modules give the point
    // either raw or wrapped in an OCTET STRING.
    ByteString point;
};

// The public key of a DER SubjectPublicKeyInfo. 0, leaving `parts` kUnknown for a kind or an
// encoding this reader does not know (DSA, Ed25519, explicit curve parameters, a malformed
// key); kClearOutOfMemory.
int ReadCertificatePublicKey(const unsigned char* info, std::size_t size, PublicKeyParts& parts);

// An RSA key's parts from its attribute values (the exponent may be missing: null, 0) or an
// EC key's. 0 or kClearOutOfMemory; an RSA key without a modulus, or an EC key without its
// curve or point, stays kUnknown.
int SetRsaKeyParts(const unsigned char* modulus, std::size_t modulusSize, const unsigned char* exponent,
                   std::size_t exponentSize, PublicKeyParts& parts);
int SetEcKeyParts(const unsigned char* curve, std::size_t curveSize, const unsigned char* point,
                  std::size_t pointSize, PublicKeyParts& parts);

// Both are known and are the same key: the same modulus (and exponent, where both show it),
// or the same curve and point, a point being the same raw or wrapped.
bool SamePublicKey(const PublicKeyParts& a, const PublicKeyParts& b);
