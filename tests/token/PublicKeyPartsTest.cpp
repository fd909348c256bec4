// The cautious rule's comparison of a key's public parts with a certificate's public key
// (token/PublicKeyParts.h), on SubjectPublicKeyInfos made here: an RSA key matches its
// modulus and exponent with or without the leading zeros that DER and modules add, an EC
// key its curve and point given raw or wrapped in an OCTET STRING; any other key matches
// nothing, and a malformed or unknown key is simply not known.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/CertBuilder.h"
#include "token/ClearResult.h"
#include "token/PublicKeyParts.h"

using namespace testsupport;

namespace {

const char kP256[] = "1.2.840.10045.3.1.7";
const char kP384[] = "1.3.132.0.34";

PublicKeyParts CertificateKey(const Bytes& info) {
    PublicKeyParts parts;
    EXPECT_EQ(kClearSuccess, ReadCertificatePublicKey(info.data(), info.size(), parts));
    return parts;
}

PublicKeyParts RsaKey(const Bytes& modulus, const Bytes* exponent) {
    PublicKeyParts parts;
    EXPECT_EQ(kClearSuccess, SetRsaKeyParts(modulus.data(), modulus.size(), exponent ? exponent->data() : nullptr,
                                            exponent ? exponent->size() : 0, parts));
    return parts;
}

PublicKeyParts EcKey(const Bytes& curve, const Bytes& point) {
    PublicKeyParts parts;
    EXPECT_EQ(kClearSuccess, SetEcKeyParts(curve.data(), curve.size(), point.data(), point.size(), parts));
    return parts;
}

Bytes Point(unsigned char fill) {
    Bytes point(65, fill);
    point[0] = 0x04;  // uncompressed
    return point;
}

TEST(PublicKeyParts, AnRsaKeyMatchesItsCertificateWhateverLeadingZerosEitherSideCarries) {
    const Bytes modulus = TestRsaModulus(1);  // top bit set: DER gives it a leading zero
    const Bytes exponent = {0x01, 0x00, 0x01};
    const Bytes paddedExponent = {0x00, 0x00, 0x01, 0x00, 0x01};
    const Bytes other = TestRsaModulus(2);
    const Bytes otherExponent = {0x03};
    const PublicKeyParts certificate = CertificateKey(RsaPublicKeyInfo(modulus, exponent));
    ASSERT_EQ(PublicKeyKind::kRsa, certificate.kind);
    const struct {
        const char* name;
        Bytes modulus;
        const Bytes* exponent;
        bool same;
    } cases[] = {
        {"as the certificate has them, less the sign byte", modulus, &exponent, true},
        {"with the modulus's sign byte", Concat({Bytes{0x00}, modulus}), &exponent, true},
        {"padded with more zeros", Concat({Bytes{0x00, 0x00}, modulus}), &paddedExponent, true},
        {"the modulus alone, as a private key may show it", modulus, nullptr, true},
        {"another modulus", other, &exponent, false},
        {"another exponent", modulus, &otherExponent, false},
        {"the modulus one byte short", Bytes(modulus.begin(), modulus.end() - 1), &exponent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PublicKeyParts key = RsaKey(c.modulus, c.exponent);
        EXPECT_EQ(c.same, SamePublicKey(key, certificate));
        EXPECT_EQ(c.same, SamePublicKey(certificate, key));
    }
    // A small modulus without its top bit set carries no sign byte in DER.
    const Bytes small = {0x35, 0x11};
    EXPECT_TRUE(SamePublicKey(RsaKey(Concat({Bytes{0x00}, small}), &exponent),
                              CertificateKey(RsaPublicKeyInfo(small, exponent))));
}

TEST(PublicKeyParts, AnEcKeyMatchesItsCurveAndPointRawOrWrapped) {
    const Bytes point = Point(0x21);
    const PublicKeyParts certificate = CertificateKey(EcPublicKeyInfo(kP256, point));
    ASSERT_EQ(PublicKeyKind::kEc, certificate.kind);
    const Bytes wrapped = Tlv(0x04, point);
    const struct {
        const char* name;
        Bytes curve;
        Bytes point;
        bool same;
    } cases[] = {
        {"the raw point", OidDer(kP256), point, true},
        {"the point wrapped in an OCTET STRING", OidDer(kP256), Tlv(0x04, point), true},
        {"another point", OidDer(kP256), Point(0x22), false},
        {"another point, wrapped", OidDer(kP256), Tlv(0x04, Point(0x22)), false},
        {"the point on another curve", OidDer(kP384), point, false},
        {"the point wrapped twice", OidDer(kP256), Tlv(0x04, Tlv(0x04, point)), false},
        {"the wrapping cut short", OidDer(kP256), Bytes(wrapped.begin(), wrapped.end() - 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PublicKeyParts key = EcKey(c.curve, c.point);
        EXPECT_EQ(c.same, SamePublicKey(key, certificate));
        EXPECT_EQ(c.same, SamePublicKey(certificate, key));
    }
    // A raw point whose bytes happen to read as an OCTET STRING is still compared as it is.
    Bytes lookalike(65, 0x5C);
    lookalike[0] = 0x04;
    lookalike[1] = 63;
    const PublicKeyParts odd = CertificateKey(EcPublicKeyInfo(kP256, lookalike));
    EXPECT_TRUE(SamePublicKey(EcKey(OidDer(kP256), lookalike), odd));
    EXPECT_TRUE(SamePublicKey(EcKey(OidDer(kP256), Tlv(0x04, lookalike)), odd));
}

TEST(PublicKeyParts, AKeyOfAnotherKindOrAnUnreadableOneMatchesNothing) {
    const Bytes rsaInfo = RsaPublicKeyInfo(TestRsaModulus(0));
    const Bytes ed25519 = Tlv(0x30, Concat({Tlv(0x30, OidDer("1.3.101.112")), Tlv(0x03, Concat({Bytes{0x00}, Bytes(32, 0x11)}))}));
    const Bytes explicitCurve = Tlv(0x30, Concat({Tlv(0x30, Concat({OidDer("1.2.840.10045.2.1"), Tlv(0x30, Bytes{0x02, 0x01, 0x01})})),
                                                 Tlv(0x03, Concat({Bytes{0x00}, Point(0x21)}))}));
    const Bytes unusedBits = Tlv(0x30, Concat({Tlv(0x30, Concat({OidDer("1.2.840.10045.2.1"), OidDer(kP256)})),
                                              Tlv(0x03, Concat({Bytes{0x01}, Point(0x21)}))}));
    const Bytes rsaKey = Tlv(0x30, Concat({Tlv(0x02, Concat({Bytes{0x00}, TestRsaModulus(0)})), Tlv(0x02, {0x03})}));
    const Bytes trailing = Tlv(0x30, Concat({Tlv(0x30, Concat({OidDer("1.2.840.113549.1.1.1"), Tlv(0x05, {})})),
                                            Tlv(0x03, Concat({Bytes{0x00}, rsaKey, Bytes{0x05, 0x00}}))}));
    const struct {
        const char* name;
        Bytes info;
    } unknown[] = {
        {"Ed25519", ed25519},
        {"an EC key with explicit parameters", explicitCurve},
        {"a BIT STRING with unused bits", unusedBits},
        {"RSA cut short", Bytes(rsaInfo.begin(), rsaInfo.end() - 3)},
        {"nothing", Bytes()},
        {"RSA with something after its key", trailing},
    };
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.name);
        const PublicKeyParts parts = CertificateKey(c.info);
        EXPECT_EQ(PublicKeyKind::kUnknown, parts.kind);
        EXPECT_FALSE(SamePublicKey(parts, parts));
    }
    // Kinds never match across, nor a key without its parts.
    const Bytes curve = OidDer(kP256);
    EXPECT_FALSE(SamePublicKey(CertificateKey(rsaInfo), EcKey(curve, Point(0x21))));
    EXPECT_EQ(PublicKeyKind::kUnknown, RsaKey(Bytes{0x00, 0x00}, nullptr).kind);
    EXPECT_EQ(PublicKeyKind::kUnknown, EcKey(curve, Bytes()).kind);
}

}  // namespace
