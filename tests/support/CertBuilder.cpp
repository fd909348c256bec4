#include "tests/support/CertBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace testsupport {
namespace {

// Lengths below 128 take one byte. Longer ones take a byte with the top bit set that counts the
// length bytes after it: 300 is 0x012C and becomes 82 01 2C.
void AppendLength(Bytes& out, std::size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<unsigned char>(length));
        return;
    }
    Bytes digits;
    // Taking the low byte first but inserting at the front leaves the digits most significant
    // first, without leading zeros.
    for (; length > 0; length >>= 8) digits.insert(digits.begin(), static_cast<unsigned char>(length & 0xFF));
    out.push_back(static_cast<unsigned char>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Needs at least two arcs, because the first two share one byte: 1.2 gives 1 * 40 + 2 = 0x2A.
// Later arcs are base 128 with the top bit set on every byte but the last, so 840 = 6 * 128 + 72
// gives 86 48.
Bytes Oid(const std::string& dotted) {
    std::vector<unsigned long> arcs;
    std::stringstream stream(dotted);
    std::string arc;
    while (std::getline(stream, arc, '.')) arcs.push_back(std::strtoul(arc.c_str(), nullptr, 10));
    Bytes content{static_cast<unsigned char>(arcs[0] * 40 + arcs[1])};
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        Bytes base128{static_cast<unsigned char>(arcs[i] & 0x7F)};
        for (unsigned long rest = arcs[i] >> 7; rest > 0; rest >>= 7) {
            base128.insert(base128.begin(), static_cast<unsigned char>(0x80 | (rest & 0x7F)));
        }
        content.insert(content.end(), base128.begin(), base128.end());
    }
    return Tlv(0x06, content);
}

std::vector<unsigned long> CodePoints(const std::string& utf8) {
    std::vector<unsigned long> codes;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned long code = static_cast<unsigned char>(utf8[i]);
        const int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        code &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += extra + 1;
        codes.push_back(code);
    }
    return codes;
}

// Each code point in `width` bytes, big-endian: UTF-16 (of the BMP only) or UCS-4.
Bytes Wide(const std::string& utf8, int width) {
    Bytes wide;
    for (unsigned long code : CodePoints(utf8)) {
        for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
            wide.push_back(static_cast<unsigned char>(code >> shift));
        }
    }
    return wide;
}

// BMPString holds UTF-16BE and UniversalString UCS-4BE; the others take the bytes as they are.
Bytes StringValue(const NameAttribute& attribute) {
    if (attribute.tag == kBmpString) return Tlv(kBmpString, Wide(attribute.value, 2));
    if (attribute.tag == kUniversalString) return Tlv(kUniversalString, Wide(attribute.value, 4));
    return Tlv(attribute.tag, Text(attribute.value));
}

}  // namespace

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes Tlv(unsigned char tag, const Bytes& content) {
    Bytes out{tag};
    AppendLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes EncodeName(const std::vector<RelativeName>& names) {
    Bytes sequence;
    for (const RelativeName& rdn : names) {
        Bytes set;
        for (const NameAttribute& attribute : rdn) {
            const Bytes pair = Tlv(0x30, Concat({Oid(attribute.oid), StringValue(attribute)}));
            set.insert(set.end(), pair.begin(), pair.end());
        }
        const Bytes encodedSet = Tlv(0x31, set);
        sequence.insert(sequence.end(), encodedSet.begin(), encodedSet.end());
    }
    return Tlv(0x30, sequence);
}

namespace {

Bytes Integer(unsigned value) {
    Bytes content;
    // The loop runs at least once, so zero still gets its one content byte.
    do {
        content.insert(content.begin(), static_cast<unsigned char>(value & 0xFF));
        value >>= 8;
    } while (value > 0);
    // DER integers are signed. A leading zero keeps a value with the top bit set positive: 200
    // becomes 02 02 00 C8.
    if (content[0] & 0x80) content.insert(content.begin(), 0);
    return Tlv(0x02, content);
}

// The named bits of the first two bytes, trailing zero bits dropped as DER requires.
Bytes KeyUsageBitString(unsigned bits) {
    // The first content byte counts the unused low bits of the last byte. Bits 0x06 give 03 02 01
    // 06, bits 0x8000 give 03 03 07 00 80, and no bits at all give 03 01 00.
    Bytes content{0x00};
    if ((bits & 0xFFFF) != 0) content.push_back(static_cast<unsigned char>(bits & 0xFF));
    if ((bits & 0xFF00) != 0) content.push_back(static_cast<unsigned char>(bits >> 8));
    if (content.size() > 1) {
        // The last byte is never zero here, since a byte is added only when it or a later one has
        // a bit set; that is what ends the loop.
        unsigned char unused = 0;
        while (((content.back() >> unused) & 1) == 0) ++unused;
        content[0] = unused;
    }
    return Tlv(0x03, content);
}

Bytes Extension(const std::string& oid, bool critical, const Bytes& value) {
    Bytes extension = Oid(oid);
    // DER leaves out a critical flag that is false, its default.
    if (critical) extension = Concat({extension, Tlv(0x01, {0xFF})});
    // The extension's own DER travels inside an OCTET STRING, so malformed bytes in it do not
    // disturb the structure around it.
    return Tlv(0x30, Concat({extension, Tlv(0x04, value)}));
}

Bytes Extensions(const CertificateFields& fields) {
    Bytes list;
    const auto add = [&list](const Bytes& extension) { list.insert(list.end(), extension.begin(), extension.end()); };
    if (fields.keyUsage) add(Extension("2.5.29.15", fields.keyUsage->critical, KeyUsageBitString(fields.keyUsage->bits)));
    if (fields.extendedKeyUsage) {
        Bytes usages;
        for (const std::string& usage : *fields.extendedKeyUsage) usages = Concat({usages, Oid(usage)});
        add(Extension("2.5.29.37", false, Tlv(0x30, usages)));
    }
    if (fields.authority) {
        // DER leaves out a cA that is false.
        add(Extension("2.5.29.19", true, Tlv(0x30, *fields.authority ? Tlv(0x01, {0xFF}) : Bytes{})));
    }
    for (const RawExtension& extension : fields.moreExtensions) add(Extension(extension.oid, extension.critical, extension.value));
    // The extensions field is optional but may not be an empty list, so without extensions it is
    // left out and Concat adds nothing.
    if (list.empty()) return {};
    return Tlv(0xA3, Tlv(0x30, list));
}

// UTCTime, or GeneralizedTime for the longer form.
Bytes Time(const std::string& text) { return Tlv(text.size() > 13 ? 0x18 : 0x17, Text(text)); }

Bytes Sha256WithRsa() { return Tlv(0x30, Concat({Oid("1.2.840.113549.1.1.11"), Tlv(0x05, {})})); }


// A modulus of the certificate's own, drawn from its subject, serial and validity: two
// certificates share a key pair only where a test gives them the same public key.
Bytes ModulusOf(const CertificateFields& fields) {
    const Bytes seed = Concat({EncodeName(fields.subject), Text(fields.notBefore), Text(fields.notAfter),
                               Text(std::to_string(fields.serial)), fields.serialContent});
    std::uint32_t hash = 2166136261u;  // FNV-1a, the same on every system
    for (unsigned char byte : seed) hash = (hash ^ byte) * 16777619u;
    Bytes modulus(128);
    for (unsigned char& byte : modulus) {
        hash = (hash ^ 0x5A) * 16777619u;
        byte = static_cast<unsigned char>(hash >> 24);
    }
    modulus[0] |= 0x80;
    modulus[127] |= 0x01;
    return modulus;
}

}  // namespace

Bytes BuildCertificate(const CertificateFields& fields) {
    const Bytes validity = Tlv(0x30, Concat({Time(fields.notBefore), Time(fields.notAfter)}));
    const Bytes serial = fields.serialContent.empty() ? Integer(fields.serial) : Tlv(0x02, fields.serialContent);
    const Bytes tbs = Tlv(0x30, Concat({Tlv(0xA0, Integer(2)), serial, Sha256WithRsa(),
                                        EncodeName(fields.issuer), validity, EncodeName(fields.subject),
                                        fields.publicKeyInfo.empty() ? RsaPublicKeyInfo(ModulusOf(fields)) : fields.publicKeyInfo,
                                        Extensions(fields)}));
    const Bytes signature = Tlv(0x03, Concat({Bytes{0x00}, Bytes(128, 0xA5)}));
    return Tlv(0x30, Concat({tbs, Sha256WithRsa(), signature}));
}

// As certification authorities do: PrintableString where the value allows it, else UTF8String.
std::vector<RelativeName> Subject(const std::vector<std::pair<std::string, std::string>>& names) {
    std::vector<RelativeName> subject;
    for (const auto& [oid, value] : names) {
        // An empty value counts as printable, because all_of holds on an empty range.
        const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(" '()+,-./:=?", c) != nullptr;
        });
        subject.push_back({{oid, value, printable ? kPrintableString : kUtf8String}});
    }
    return subject;
}

std::vector<RelativeName> TestCaName() {
    return Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}, {"2.5.4.3", "Orvan Test CA"}});
}

// The issuer, start of validity and absence of extensions come from the defaults of
// CertificateFields.
Bytes CertificateFor(const std::string& commonName, const std::string& notAfter, unsigned serial) {
    CertificateFields fields;
    fields.subject = Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}, {"2.5.4.3", commonName}});
    fields.notAfter = notAfter;
    fields.serial = serial;
    return BuildCertificate(fields);
}

Bytes TestRsaModulus(unsigned n) {
    Bytes modulus(128, static_cast<unsigned char>(0x5A + n));
    modulus[0] = 0xC3;
    return modulus;
}

Bytes RsaPublicKeyInfo(const Bytes& modulus, const Bytes& exponent) {
    // INTEGERs are signed: a modulus with its top bit set takes a leading zero.
    const Bytes integer = !modulus.empty() && (modulus[0] & 0x80) != 0 ? Concat({Bytes{0x00}, modulus}) : modulus;
    const Bytes rsaKey = Tlv(0x30, Concat({Tlv(0x02, integer), Tlv(0x02, exponent)}));
    const Bytes algorithm = Tlv(0x30, Concat({Oid("1.2.840.113549.1.1.1"), Tlv(0x05, {})}));
    return Tlv(0x30, Concat({algorithm, Tlv(0x03, Concat({Bytes{0x00}, rsaKey}))}));
}

Bytes EcPublicKeyInfo(const std::string& curve, const Bytes& point) {
    const Bytes algorithm = Tlv(0x30, Concat({Oid("1.2.840.10045.2.1"), Oid(curve)}));
    return Tlv(0x30, Concat({algorithm, Tlv(0x03, Concat({Bytes{0x00}, point}))}));
}

Bytes OidDer(const std::string& dotted) { return Oid(dotted); }

}  // namespace testsupport
