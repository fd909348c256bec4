// Builds DER X.509 certificates for tests: any subject and issuer (multi-valued names, any
// string type), any validity (UTCTime or GeneralizedTime), key usage, extended key usage,
// basic constraints and any further extension as raw bytes, or no extension at all. The
// signature is filler; nothing here verifies one.
#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<unsigned char>;

// ASN.1 string tags for attribute values.
constexpr unsigned char kUtf8String = 0x0C;
constexpr unsigned char kPrintableString = 0x13;
constexpr unsigned char kT61String = 0x14;
constexpr unsigned char kIa5String = 0x16;
constexpr unsigned char kUniversalString = 0x1C;
constexpr unsigned char kBmpString = 0x1E;

struct NameAttribute {
    std::string oid;     // dotted, e.g. "2.5.4.3"
    std::string value;   // UTF-8, made UTF-16 for a BMPString and UCS-4 for a UniversalString;
                         // for any other tag, the content's bytes as they stand
    unsigned char tag = kUtf8String;
};
// One relative distinguished name; more than one attribute makes it multi-valued.
using RelativeName = std::vector<NameAttribute>;

// The issuer of every certificate unless a test names another: C=CN, O=Orvan Bank,
// CN=Orvan Test CA.
std::vector<RelativeName> TestCaName();

// The key-usage extension: bits as token/TokenPlatform.h numbers them (kKeyUsage...,
// decipherOnly 0x8000), encoded as the DER named-bit BIT STRING.
struct KeyUsageExtension {
    unsigned bits = 0;
    bool critical = true;
};

// Any extension, its value's DER as it stands (well-formed or not).
struct RawExtension {
    std::string oid;
    Bytes value;
    bool critical = false;
};

struct CertificateFields {
    std::vector<RelativeName> subject;
    std::vector<RelativeName> issuer = TestCaName();
    // UTCTime YYMMDDHHMMSSZ; a longer text (YYYYMMDDHHMMSS[.fff]Z) is a GeneralizedTime.
    std::string notBefore = "200101000000Z";
    std::string notAfter = "301231235959Z";
    unsigned serial = 1;
    Bytes serialContent;  // the serial number INTEGER's content as it stands, when not empty
    // The extensions in this order; none at all when every one is absent.
    std::optional<KeyUsageExtension> keyUsage;
    std::optional<std::vector<std::string>> extendedKeyUsage;  // dotted identifiers
    std::optional<bool> authority;                           // basicConstraints with this cA
    std::vector<RawExtension> moreExtensions;
    // The SubjectPublicKeyInfo's DER; empty: an RSA key of the certificate's own, drawn from
    // its subject, serial and validity.
    Bytes publicKeyInfo;
};

Bytes BuildCertificate(const CertificateFields& fields);
// A name's DER, as the certificate holds it.
Bytes EncodeName(const std::vector<RelativeName>& names);
// The DER of one element: its tag, its length, its content.
Bytes Tlv(unsigned char tag, const Bytes& content);
Bytes Concat(std::initializer_list<Bytes> parts);
// Bytes written as hex digits, two to a byte: "3000".
Bytes FromHex(const std::string& hex);

// Shorthands: a subject of single-valued names, each "oid=value" (UTF-8 in, PrintableString
// or UTF8String out).
std::vector<RelativeName> Subject(const std::vector<std::pair<std::string, std::string>>& names);
// Test keys: the n-th RSA modulus (128 bytes, its top bit set), and SubjectPublicKeyInfos for
// an RSA key (exponent as unsigned bytes, say {1, 0, 1}) or an EC key on the curve `curve`
// (dotted, as "1.2.840.10045.3.1.7") at `point` (its octets).
Bytes TestRsaModulus(unsigned n);
Bytes RsaPublicKeyInfo(const Bytes& modulus, const Bytes& exponent = {0x01, 0x00, 0x01});
Bytes EcPublicKeyInfo(const std::string& curve, const Bytes& point);
// An OBJECT IDENTIFIER's DER, tag and length with it.
Bytes OidDer(const std::string& dotted);

// A common name under C=CN, O=Orvan Bank.
Bytes CertificateFor(const std::string& commonName, const std::string& notAfter, unsigned serial = 1);

}  // namespace testsupport
