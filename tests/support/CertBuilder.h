// Builds DER X.509 certificates for tests: any subject and issuer (multi-valued names, any
// string type), any end of validity, a key-usage extension or none. The signature is
// filler; nothing here verifies one.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<unsigned char>;

// ASN.1 string tags for attribute values.
constexpr unsigned char kUtf8String = 0x0C;
constexpr unsigned char kPrintableString = 0x13;
constexpr unsigned char kBmpString = 0x1E;

struct NameAttribute {
    std::string oid;     // dotted, e.g. "2.5.4.3"
    std::string value;   // UTF-8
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

struct CertificateFields {
    std::vector<RelativeName> subject;
    std::vector<RelativeName> issuer = TestCaName();
    std::string notBefore = "200101000000Z";  // UTCTime
    std::string notAfter = "301231235959Z";   // UTCTime (YYMMDDHHMMSSZ)
    unsigned serial = 1;
    std::optional<KeyUsageExtension> keyUsage;  // none: no extensions at all
};

Bytes BuildCertificate(const CertificateFields& fields);

// Shorthands: a subject of single-valued names, each "oid=value" (UTF-8 in, PrintableString
// or UTF8String out).
std::vector<RelativeName> Subject(const std::vector<std::pair<std::string, std::string>>& names);
// A common name under C=CN, O=Orvan Bank.
Bytes CertificateFor(const std::string& commonName, const std::string& notAfter, unsigned serial = 1);

}  // namespace testsupport
