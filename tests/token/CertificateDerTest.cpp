// Our own reading of a certificate's DER (token/DerReader.h) and of its names as RFC 4514 text
// (token/NameText.h), on bytes that no system's library would hand over: truncated,
// malformed, and strings that are not well-formed in their type. In the host tree under
// AddressSanitizer, which catches a read past the end of each exactly sized copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CertBuilder.h"
#include "token/ClearResult.h"
#include "token/DerReader.h"
#include "token/NameText.h"

using namespace testsupport;

namespace {

std::string Text(const ByteString& bytes) { return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()); }

Bytes Part(const DerElement& element) { return Bytes(element.encoding, element.encoding + element.encodingSize); }

// A certificate put together from its parts, each of which a case may replace.
struct Pieces {
    Bytes version = Tlv(0xA0, Tlv(0x02, {0x02}));
    Bytes serial = Tlv(0x02, {0x00, 0x8A, 0x5E});
    Bytes algorithm = Tlv(0x30, Concat({Tlv(0x06, {0x2B, 0x65, 0x70})}));
    Bytes issuer = EncodeName(TestCaName());
    Bytes validity = Tlv(0x30, Concat({Tlv(0x17, FromHex("3230303130313030303030305a")),
                                       Tlv(0x17, FromHex("3330303130313030303030305a"))}));
    Bytes subject = EncodeName(Subject({{"2.5.4.3", "Alice Smith"}}));
    Bytes publicKey = Tlv(0x30, Concat({Tlv(0x30, Tlv(0x06, {0x2B, 0x65, 0x70})), Tlv(0x03, Bytes(33, 0x11))}));
    Bytes rest;  // what follows the public key in the TBSCertificate

    Bytes Tbs() const {
        return Tlv(0x30, Concat({version, serial, algorithm, issuer, validity, subject, publicKey, rest}));
    }
    Bytes Certificate() const { return Tlv(0x30, Concat({Tbs(), algorithm, Tlv(0x03, Bytes(65, 0x22))})); }
};

TEST(FindCertificateParts, FindsEachPartAndTheCertificateWithoutWhatFollows) {
    const Pieces pieces;
    const Bytes certificate = pieces.Certificate();
    const Bytes value = Concat({certificate, {0x00, 0x00, 0x30}});
    CertificateParts parts;
    ASSERT_TRUE(FindCertificateParts(value.data(), value.size(), parts));
    EXPECT_EQ(certificate, Part(parts.certificate));
    EXPECT_EQ(pieces.serial, Part(parts.serialNumber));
    EXPECT_EQ(pieces.issuer, Part(parts.issuer));
    EXPECT_EQ(pieces.subject, Part(parts.subject));
    EXPECT_EQ(pieces.publicKey, Part(parts.subjectPublicKeyInfo));
}

TEST(FindCertificateParts, EveryTruncationIsRefusedWithinItsBytes) {
    CertificateFields fields;
    fields.subject = Subject({{"2.5.4.3", "Alice Smith"}});
    const Bytes certificate = BuildCertificate(fields);
    for (std::size_t size = 0; size < certificate.size(); ++size) {
        // A copy of exactly this size, so that a read past it is one past its allocation.
        const std::vector<unsigned char> truncated(certificate.begin(), certificate.begin() + static_cast<long>(size));
        CertificateParts parts;
        EXPECT_FALSE(FindCertificateParts(truncated.data(), truncated.size(), parts)) << size << " bytes";
    }
}

struct PartsCase {
    const char* name;
    Bytes value;
    bool found;
};

void PrintTo(const PartsCase& c, std::ostream* out) { *out << c.name; }

std::vector<PartsCase> PartsCases() {
    Pieces version1;
    version1.version.clear();
    Pieces withExtensions;
    withExtensions.rest = Tlv(0xA3, Tlv(0x30, {}));
    Pieces textSerial;
    textSerial.serial = Tlv(0x13, {0x31});
    Pieces emptySerial;
    emptySerial.serial = Tlv(0x02, {});
    Pieces noPublicKey;
    noPublicKey.publicKey.clear();
    Pieces setForName;
    setForName.subject[0] = 0x31;

    const Bytes tbs = Pieces().Tbs();
    const Bytes signature = Concat({Pieces().algorithm, Tlv(0x03, {0x00})});
    const Bytes body = Concat({tbs, signature});
    // The certificate's own length given in other forms.
    const auto withLength = [&body](const Bytes& length) { return Concat({{0x30}, length, body}); };
    const unsigned char size = static_cast<unsigned char>(body.size());  // below 256

    return {
        {"Version1WithoutAVersionField", version1.Certificate(), true},
        {"WithExtensions", withExtensions.Certificate(), true},
        {"LongerLengthFormThanNeeded", withLength({0x83, 0x00, 0x00, size}), true},
        {"SerialThatIsNoInteger", textSerial.Certificate(), false},
        {"EmptySerial", emptySerial.Certificate(), false},
        {"NoPublicKeyInfo", noPublicKey.Certificate(), false},
        {"NameThatIsASet", setForName.Certificate(), false},
        {"NoSequence", Concat({{0x31, size}, body}), false},
        {"NoTbsCertificate", Tlv(0x30, signature), false},
        {"IndefiniteLength", Concat({{0x30, 0x80}, body, {0x00, 0x00}}), false},
        {"ReservedLengthOctet", withLength({0xFF}), false},
        {"LengthOfMoreOctetsThanASizeHolds", withLength({0x89, 0, 0, 0, 0, 0, 0, 0, 0, size}), false},
        {"LengthPastTheEnd", withLength({0x82, 0x01, size}), false},
        {"LengthPastTheEndInside", Tlv(0x30, Concat({{0x30, 0x82, 0x7F, 0xFF}, tbs})), false},
        {"Empty", {}, false},
    };
}

class FindCertificatePartsTest : public ::testing::TestWithParam<PartsCase> {};

TEST_P(FindCertificatePartsTest, FindsThePartsOnlyWhereX509PutsThem) {
    const PartsCase& c = GetParam();
    CertificateParts parts;
    EXPECT_EQ(c.found, FindCertificateParts(c.value.data(), c.value.size(), parts));
}

INSTANTIATE_TEST_SUITE_P(Table, FindCertificatePartsTest, ::testing::ValuesIn(PartsCases()),
                         [](const ::testing::TestParamInfo<PartsCase>& info) { return std::string(info.param.name); });

// A Name of one relative name holding one value of this type (content octets) and value.
Bytes OneValueName(const Bytes& oidContent, const Bytes& value) {
    return Tlv(0x30, Tlv(0x31, Tlv(0x30, Concat({Tlv(0x06, oidContent), value}))));
}

const Bytes kCommonName = {0x55, 0x04, 0x03};
const Bytes kOrganization = {0x55, 0x04, 0x0A};

Bytes CommonName(const Bytes& value) { return OneValueName(kCommonName, value); }

struct NameCase {
    const char* name;
    Bytes der;
    std::string text;  // empty with malformed
    bool malformed = false;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

NameCase Malformed(const char* name, Bytes der) { return {name, std::move(der), "", true}; }

std::vector<NameCase> NameCases() {
    // The largest arc of 2.25 (an identifier made of a UUID) fits in no 64 bits.
    const Bytes uuidArc = FromHex("69829ebe9686cbb6eab9ff9a85c785d3f2bda061");
    // An arc of 102 decimal digits: 2 to the 336th, less one.
    Bytes tooLongArc = {0x2A};
    tooLongArc.insert(tooLongArc.end(), 47, 0xFF);
    tooLongArc.push_back(0x7F);
    const Bytes organization = Tlv(0x31, Tlv(0x30, Concat({Tlv(0x06, kOrganization), Tlv(0x0C, {'O'})})));
    const Bytes commonName = Tlv(0x30, Concat({Tlv(0x06, kCommonName), Tlv(0x0C, {'A'})}));
    return {
        {"Empty", {0x30, 0x00}, ""},
        {"RelativeNamesLastToFirst", Tlv(0x30, Concat({organization, Tlv(0x31, commonName)})), "CN=A,O=O"},
        {"ValuesOfOneRelativeNameInTheirOrder",
         Tlv(0x30, Tlv(0x31, Concat({commonName, Tlv(0x30, Concat({Tlv(0x06, kOrganization), Tlv(0x13, {'O'})}))}))),
         "CN=A+O=O"},
        // Identifiers in dotted form, arcs of any size.
        {"ArcBeyond64Bits", OneValueName(uuidArc, Tlv(0x0C, {'x'})),
         "2.25.190402420316722194689087285218367197281=#0c0178"},
        {"SecondArcAbove39", OneValueName({0x88, 0x37, 0x03}, Tlv(0x0C, {'x'})), "2.999.3=#0c0178"},
        {"FirstArcTwoSecondZero", OneValueName({0x50}, Tlv(0x0C, {'x'})), "2.0=#0c0178"},
        {"FirstArcZero", OneValueName({0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x03}, Tlv(0x16, {'m'})),
         "0.9.2342.19200300.100.1.3=#16016d"},
        {"EmailAddress", OneValueName(FromHex("2a864886f70d010901"), Tlv(0x16, {'a', '@', 'b'})),
         "1.2.840.113549.1.9.1=#1603614062"},
        // Characters beyond the BMP, NUL in the wide types.
        {"Utf8FourBytes", CommonName(Tlv(0x0C, FromHex("f09f9880"))), "CN=\xf0\x9f\x98\x80"},
        {"UniversalStringBeyondTheBmp", CommonName(Tlv(0x1C, FromHex("0001f600"))), "CN=\xf0\x9f\x98\x80"},
        {"BmpStringNul", CommonName(Tlv(0x1E, FromHex("00410000"))), "CN=A\\00"},
        {"VisibleAndNumericStrings",
         Tlv(0x30, Concat({Tlv(0x31, Tlv(0x30, Concat({Tlv(0x06, kOrganization), Tlv(0x1A, {'V'})}))),
                           Tlv(0x31, Tlv(0x30, Concat({Tlv(0x06, kCommonName), Tlv(0x12, {'1', ' ', '2'})})))})),
         "CN=1 2,O=V"},
        {"EmptyValue", CommonName(Tlv(0x0C, {})), "CN="},
        // A string not well-formed in its type is hex, as a value of any other type is.
        {"Utf8Overlong", CommonName(Tlv(0x0C, FromHex("c080"))), "CN=#0c02c080"},
        {"Utf8Surrogate", CommonName(Tlv(0x0C, FromHex("eda080"))), "CN=#0c03eda080"},
        {"Utf8AboveUnicode", CommonName(Tlv(0x0C, FromHex("f4908080"))), "CN=#0c04f4908080"},
        {"Utf8Cut", CommonName(Tlv(0x0C, FromHex("41e4b8"))), "CN=#0c0341e4b8"},
        {"Utf8LoneContinuation", CommonName(Tlv(0x0C, FromHex("4180"))), "CN=#0c024180"},
        {"BmpStringOddLength", CommonName(Tlv(0x1E, FromHex("004100"))), "CN=#1e03004100"},
        {"BmpStringSurrogate", CommonName(Tlv(0x1E, FromHex("d83dde00"))), "CN=#1e04d83dde00"},
        {"UniversalStringCut", CommonName(Tlv(0x1C, FromHex("0000004100"))), "CN=#1c050000004100"},
        {"UniversalStringAboveUnicode", CommonName(Tlv(0x1C, FromHex("00110000"))), "CN=#1c0400110000"},
        {"PrintableStringBeyondAscii", CommonName(Tlv(0x13, FromHex("41e9"))), "CN=#130241e9"},
        {"ConstructedString", CommonName(Tlv(0x2C, Tlv(0x0C, {'A'}))), "CN=#2c030c0141"},
        {"HighTagNumber", CommonName({0x9F, 0x81, 0x00, 0x01, 0x41}), "CN=#9f81000141"},
        // The structure that X.501 gives a Name, or a clear failure.
        Malformed("NoSequence", Tlv(0x31, {})),
        Malformed("BytesAfterTheName", {0x30, 0x00, 0x00}),
        Malformed("RelativeNameThatIsNoSet", Tlv(0x30, Tlv(0x30, commonName))),
        Malformed("EmptyRelativeName", Tlv(0x30, Tlv(0x31, {}))),
        Malformed("HighTagNumberThatNeverEnds", CommonName({0x9F, 0x81})),
        Malformed("ValueMissing", Tlv(0x30, Tlv(0x31, Tlv(0x30, Tlv(0x06, kCommonName))))),
        Malformed("TwoValuesInOnePair", OneValueName(kCommonName, Concat({Tlv(0x0C, {'A'}), Tlv(0x0C, {'B'})}))),
        Malformed("TypeThatIsNoIdentifier",
                  Tlv(0x30, Tlv(0x31, Tlv(0x30, Concat({Tlv(0x0C, kCommonName), Tlv(0x0C, {'A'})}))))),
        Malformed("EmptyIdentifier", OneValueName({}, Tlv(0x0C, {'A'}))),
        Malformed("IdentifierArcPadded", OneValueName({0x55, 0x80, 0x04}, Tlv(0x0C, {'A'}))),
        Malformed("IdentifierCut", OneValueName({0x55, 0x84}, Tlv(0x0C, {'A'}))),
        Malformed("ArcOfMoreThan100Digits", OneValueName(tooLongArc, Tlv(0x0C, {'A'}))),
        Malformed("ValueLongerThanItsPair",
                  Tlv(0x30, Tlv(0x31, Concat({{0x30, 0x07}, Tlv(0x06, kCommonName), {0x0C, 0x05, 'A'}})))),
    };
}

class RenderNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(RenderNameTest, GivesRfc4514TextOrAClearFailure) {
    const NameCase& c = GetParam();
    ByteString text;
    const int result = RenderNameRfc4514(c.der.data(), c.der.size(), text);
    if (c.malformed) {
        EXPECT_EQ(kDerMalformed, result);
        return;
    }
    ASSERT_EQ(kClearSuccess, result);
    EXPECT_EQ(c.text, Text(text));
}

INSTANTIATE_TEST_SUITE_P(Table, RenderNameTest, ::testing::ValuesIn(NameCases()),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(FirstCommonNameText, TheFirstCommonNameUnescapedInAnyRelativeName) {
    const Bytes organization = Tlv(0x30, Concat({Tlv(0x06, kOrganization), Tlv(0x0C, {'O'})}));
    const auto pair = [](const std::string& value, unsigned char tag) {
        return Tlv(0x30, Concat({Tlv(0x06, kCommonName), Tlv(tag, Bytes(value.begin(), value.end()))}));
    };
    const struct {
        Bytes der;
        std::string text;
    } cases[] = {
        {Tlv(0x30, Tlv(0x31, organization)), ""},
        {Tlv(0x30, Concat({Tlv(0x31, organization), Tlv(0x31, pair("#A, B ", 0x0C)), Tlv(0x31, pair("C", 0x0C))})),
         "#A, B "},
        {Tlv(0x30, Tlv(0x31, Concat({organization, pair("In a set", 0x13)}))), "In a set"},
        {Tlv(0x30, Tlv(0x31, pair("\x01\x02", 0x02))), "#02020102"},
    };
    for (const auto& c : cases) {
        ByteString text;
        ASSERT_EQ(kClearSuccess, FirstCommonNameText(c.der.data(), c.der.size(), text)) << c.text;
        EXPECT_EQ(c.text, Text(text));
    }
    const Bytes malformedLater = Tlv(0x30, Concat({Tlv(0x31, pair("A", 0x0C)), Tlv(0x31, {})}));
    ByteString text;
    EXPECT_EQ(kDerMalformed, FirstCommonNameText(malformedLater.data(), malformedLater.size(), text));
}

}  // namespace
