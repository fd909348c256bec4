// One table of certificates and the reading each must give, held to both systems: OpenSSL's
// in the host tree, CryptoAPI's in both Windows trees. Where the two libraries read a
// certificate differently, the table holds the reading that keeps more. The same table says
// which facts velkor-clean's record gives of each (token/CertificateFacts.h), which must be
// the same bytes on both.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CertBuilder.h"
#include "token/CertificateFacts.h"
#include "token/CivilTime.h"
#include "token/ClearResult.h"
#include "token/TokenPlatform.h"

#ifdef _WIN32
#include "tests/support/ScriptedPlatform.h"
using SystemPlatform = testsupport::ScriptedPlatform;
#else
#include "token/posix/PosixTokenPlatform.h"
// Gives the host tree a platform that can be built without arguments, so the tests can write
// `SystemPlatform platform;` the same way under either branch of the #ifdef. They use it to
// decode, read, free and hash, starting from bytes held in memory.
struct SystemPlatform : PosixTokenPlatform {
    SystemPlatform() : PosixTokenPlatform("unused") {}
};
#endif

using namespace testsupport;

namespace {

// These three are compared as text, so their sorted order is smart card logon (1.3.6.1.4...),
// client authentication (...7.3.2), then e-mail protection (...7.3.4). The extended key usage row
// below relies on that order.
const char kClientAuth[] = "1.3.6.1.5.5.7.3.2";
const char kEmailProtection[] = "1.3.6.1.5.5.7.3.4";
const char kSmartCardLogon[] = "1.3.6.1.4.1.311.20.2.2";

// 王小明 in UTF-8.
const std::string kChineseName = "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e";
// 中国金融认证中心 (China Financial Certification Authority) in UTF-8.
const std::string kChineseAuthority =
    "\xe4\xb8\xad\xe5\x9b\xbd\xe9\x87\x91\xe8\x9e\x8d\xe8\xae\xa4\xe8\xaf\x81\xe4\xb8\xad\xe5\xbf\x83";

// RFC 4514 writes the last relative name first, so this is AliceSmith() backwards: encoded as C,
// O, CN and printed as CN, O, C. Change one and the other must follow.
const char kAliceSmith[] = "CN=Alice Smith,O=Orvan Bank,C=CN";
// Fields() sets no issuer, so this must stay equal to the name that CertificateFields carries by
// default, as must the common name and the serial in Expected.
const char kTestCa[] = "CN=Orvan Test CA,O=Orvan Bank,C=CN";

// The defaults describe the certificate that Fields() builds with nothing changed. A case
// therefore states just what differs from it, and a changed default in CertificateFields must be
// matched here or most rows fail together.
struct Expected {
    // When false, DecodeCertificate must return null. The reading test then ends there, and the
    // facts test skips the row.
    bool decodes = true;
    std::optional<std::string> commonName = std::string("Alice Smith");  // UTF-8; none: nullopt
    std::string notBefore = "2020-01-01 00:00:00";
    std::string notAfter = "2030-12-31 23:59:59";
    // When false, the reading test stops before the key usages and the authority flag, so the
    // values of the members below it down to `authority` do not matter for such a row.
    bool extensionsReadable = true;
    // No value means the certificate has no such extension, which is told apart from an extension
    // with no bits set: the test compares hasKeyUsage before the bits.
    std::optional<unsigned> keyUsage;
    // Written sorted and without repeats, as the reading must return it, not in the order the
    // certificate encodes it.
    std::optional<std::vector<std::string>> extendedKeyUsage;
    bool authority = false;
    // The facts of velkor-clean's record.
    std::string subject = kAliceSmith;  // RFC 4514
    std::string issuer = kTestCa;       // RFC 4514
    std::string issuerCommonName = "Orvan Test CA";
    // Lower-case hex, two digits for each byte, so a serial of one is "01" and not "1".
    std::string serial = "01";
};

// One row of the table. The name becomes part of the test's name in googletest, so it must be
// unique and made of letters, digits or underscores.
struct ReadingCase {
    const char* name;
    CertificateFields fields;
    Expected expected;
};

// Googletest finds this by argument lookup and prints the row's name; otherwise a failure would
// dump the raw bytes of the whole struct.
void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

// The order here is the order of encoding, broadest part first. The text form in kAliceSmith runs
// the other way.
std::vector<RelativeName> AliceSmith() {
    return Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}, {"2.5.4.3", "Alice Smith"}});
}

CertificateFields Fields(std::vector<RelativeName> subject = AliceSmith()) {
    CertificateFields fields;
    fields.subject = std::move(subject);
    return fields;
}

// The second member follows the parity of the bits, so the table exercises both settings without a
// parameter for it: 0x80FF is odd and gives false, an even set gives true.
CertificateFields WithKeyUsage(unsigned bits) {
    CertificateFields fields = Fields();
    fields.keyUsage = KeyUsageExtension{bits, bits % 2 == 0};
    return fields;
}

// Takes the times as ASN.1 text, with a two-digit year as in "500101000000Z" or a four-digit one
// as in "20240301080000Z". The expected side is written differently, see Valid().
CertificateFields WithValidity(const std::string& notBefore, const std::string& notAfter) {
    CertificateFields fields = Fields();
    fields.notBefore = notBefore;
    fields.notAfter = notAfter;
    return fields;
}

// The extra extensions are given as ready-made bytes, which lets a row hold one that is malformed
// or that repeats the key usage. Without a key usage argument the field is left unset.
CertificateFields WithExtensions(std::optional<unsigned> keyUsage, std::vector<RawExtension> more) {
    CertificateFields fields = Fields();
    if (keyUsage) fields.keyUsage = KeyUsageExtension{*keyUsage, true};
    fields.moreExtensions = std::move(more);
    return fields;
}

// Called without arguments it expects a certificate that has neither usage extension and is no
// authority. Names, times and serial stay at the defaults of Expected.
Expected Reading(std::optional<unsigned> keyUsage = std::nullopt,
                 std::optional<std::vector<std::string>> extendedKeyUsage = std::nullopt) {
    Expected expected;
    expected.keyUsage = keyUsage;
    expected.extendedKeyUsage = std::move(extendedKeyUsage);
    return expected;
}

// The common name is the plain value, while the subject is the escaped text of the whole name:
// "Smith, Alice" against "CN=Smith\, Alice,C=CN". The issuer stays at its default.
Expected Named(std::optional<std::string> commonName, std::string subject) {
    Expected expected;
    expected.commonName = std::move(commonName);
    expected.subject = std::move(subject);
    return expected;
}

// A certificate of this subject, whose first common name is `commonName`.
ReadingCase SubjectCase(const char* name, std::vector<RelativeName> subject, std::optional<std::string> commonName,
                        std::string subjectText) {
    return {name, Fields(std::move(subject)), Named(std::move(commonName), std::move(subjectText))};
}

// Alice Smith's certificate from this issuer.
ReadingCase IssuerCase(const char* name, std::vector<RelativeName> issuer, std::string issuerText,
                       std::string issuerCommonName) {
    // The subject is left as Alice Smith, so a failure in one of these rows points to how the
    // issuer is read.
    CertificateFields fields = Fields();
    fields.issuer = std::move(issuer);
    Expected expected;
    expected.issuer = std::move(issuerText);
    expected.issuerCommonName = std::move(issuerCommonName);
    return {name, fields, expected};
}

// `content` is the value part of the DER INTEGER, most significant byte first, including a leading
// 00 where the number would otherwise count as negative. Thus {0x00, 0x80} is expected as "80".
ReadingCase SerialCase(const char* name, Bytes content, std::string hex) {
    CertificateFields fields = Fields();
    fields.serialContent = std::move(content);
    Expected expected;
    expected.serial = std::move(hex);
    return {name, fields, expected};
}

// Both times are in the form that TimeText() prints, "YYYY-MM-DD hh:mm:ss", because the test
// compares them as text.
Expected Valid(std::string notBefore, std::string notAfter) {
    Expected expected;
    expected.notBefore = std::move(notBefore);
    expected.notAfter = std::move(notAfter);
    return expected;
}

// Just the extensions are given up: names, validity, serial and digests are still checked for
// these rows, since a certificate with a broken extension must still be read.
Expected Unreadable() {
    Expected expected;
    expected.extensionsReadable = false;
    return expected;
}

// For a certificate refused at decoding. The remaining members keep their defaults and are not
// compared.
Expected Undecodable() {
    Expected expected;
    expected.decodes = false;
    return expected;
}

// Builds the table for both parameterised tests. Certificates that need more than one helper call
// are put together first, then each row pairs a name with the fields to encode and the reading to
// expect.
std::vector<ReadingCase> Cases() {
    CertificateFields extendedUsage = Fields();
    // Out of order and with client authentication twice, so four entries must come back as three
    // sorted ones. A reading that kept the encoded order or the repeat would fail.
    extendedUsage.extendedKeyUsage = std::vector<std::string>{kEmailProtection, kClientAuth, kSmartCardLogon, kClientAuth};
    CertificateFields authority = WithKeyUsage(kKeyUsageKeyCertSign | kKeyUsageCrlSign);
    authority.authority = true;
    // Basic constraints that say "no authority" must read the same as their absence, which the
    // plain row covers: in both, the authority flag is false.
    CertificateFields endEntity = WithKeyUsage(kKeyUsageDigitalSignature);
    endEntity.authority = false;
    Expected authorityReading = Reading(kKeyUsageKeyCertSign | kKeyUsageCrlSign);
    authorityReading.authority = true;

    // An authority key identifier whose key identifier claims more bytes than it holds.
    const RawExtension malformedAuthorityKey{"2.5.29.35", {0x30, 0x04, 0x80, 0x08, 0x01, 0x02}};
    // A BIT STRING that claims five bytes and holds one. Here the key usage itself cannot be
    // decoded, whereas in the row before it a sound key usage stands beside a broken neighbour.
    const RawExtension malformedKeyUsage{"2.5.29.15", {0x03, 0x05, 0x00}, true};
    // Well formed by itself: two bytes, five unused bits, then 0xA0 with the first and third usage
    // bits set. The row that uses it is unreadable because the extension occurs twice, not because
    // of its content.
    const RawExtension secondKeyUsage{"2.5.29.15", {0x03, 0x02, 0x05, 0xA0}, true};
    // A subject without a common name, whose alternative name is a directory name that has one.
    const RawExtension directoryName{"2.5.29.17", Tlv(0x30, Tlv(0xA4, EncodeName(Subject({{"2.5.4.3", "Alt Name"}}))))};
    // Replaces the default subject, which has a common name. "Alt Name" is then the one holder
    // name in the certificate, and a reading that fell back to the alternative name would return
    // it instead of none.
    CertificateFields alternativeOnly = WithExtensions(std::nullopt, {directoryName});
    alternativeOnly.subject = Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}});

    // In the name rows the text runs from the last relative name to the first, while values joined
    // by "+" keep their encoded order. The hex after "#" covers the whole DER value with tag and
    // length: "0001" as a PrintableString is 13 04 30 30 30 31, hence #130430303031. In the time
    // rows a two-digit year from 50 up means 19xx and one below 50 means 20xx, so 50 gives 1950
    // and 49 gives 2049. The year 1601 is the earliest accepted, since FILETIME counts from its
    // start.
    return {
        {"Plain", WithKeyUsage(kKeyUsageDigitalSignature), Reading(kKeyUsageDigitalSignature)},
        {"EncipheringKeyUsage", WithKeyUsage(kKeyUsageKeyEncipherment | kKeyUsageDataEncipherment),
         Reading(kKeyUsageKeyEncipherment | kKeyUsageDataEncipherment)},
        {"DecipherOnlyInTheSecondByte", WithKeyUsage(kKeyUsageKeyAgreement | kKeyUsageDecipherOnly),
         Reading(kKeyUsageKeyAgreement | kKeyUsageDecipherOnly)},
        {"EveryKeyUsageBit", WithKeyUsage(0x80FF), Reading(0x80FF)},
        {"NoExtensions", Fields(), Reading()},
        {"ExtendedKeyUsageSortedEachOnce", extendedUsage,
         Reading(std::nullopt, std::vector<std::string>{kSmartCardLogon, kClientAuth, kEmailProtection})},
        {"AuthorityByBasicConstraints", authority, authorityReading},
        {"EndEntityBasicConstraints", endEntity, Reading(kKeyUsageDigitalSignature)},
        // One extension that does not decode leaves the key usage unknown: the key may decrypt.
        {"KeyUsageBesideAMalformedExtension", WithExtensions(kKeyUsageDigitalSignature, {malformedAuthorityKey}),
         Unreadable()},
        {"MalformedKeyUsage", WithExtensions(std::nullopt, {malformedKeyUsage}), Unreadable()},
        {"KeyUsageTwice", WithExtensions(kKeyUsageDigitalSignature, {secondKeyUsage}), Unreadable()},
        {"CommonNameWithAComma", Fields(Subject({{"2.5.4.6", "CN"}, {"2.5.4.3", "Smith, Alice"}})),
         Named("Smith, Alice", "CN=Smith\\, Alice,C=CN")},
        {"FirstOfTwoCommonNames", Fields(Subject({{"2.5.4.3", "First"}, {"2.5.4.3", "Second"}})),
         Named("First", "CN=Second,CN=First")},
        // Another type than RFC 4514 names is dotted, its value hex.
        {"CommonNameInAMultiValuedName", Fields({{{"2.5.4.3", "Alpha Tester"}, {"2.5.4.5", "0001"}}}),
         Named("Alpha Tester", "CN=Alpha Tester+2.5.4.5=#0c0430303031")},
        {"BmpStringCommonName", Fields({{{"2.5.4.3", kChineseName, kBmpString}}}),
         Named(kChineseName, "CN=" + kChineseName)},
        {"Utf8StringCommonName", Fields({{{"2.5.4.3", kChineseName, kUtf8String}}}),
         Named(kChineseName, "CN=" + kChineseName)},
        // T61String read as Latin-1, also when its bytes happen to be UTF-8.
        {"T61StringCommonName", Fields({{{"2.5.4.3", "M\xfcller", kT61String}}}),
         Named("M\xc3\xbcller", "CN=M\xc3\xbcller")},
        {"T61StringThatLooksLikeUtf8", Fields({{{"2.5.4.3", "M\xc3\xbcller", kT61String}}}),
         Named("M\xc3\x83\xc2\xbcller", "CN=M\xc3\x83\xc2\xbcller")},
        {"EmptyCommonNameIsNone", Fields(Subject({{"2.5.4.6", "CN"}, {"2.5.4.3", ""}})),
         Named(std::nullopt, "CN=,C=CN")},
        {"NoCommonName", Fields(Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}})),
         Named(std::nullopt, "O=Orvan Bank,C=CN")},
        {"CommonNameOnlyInAnAlternativeName", alternativeOnly, Named(std::nullopt, "O=Orvan Bank,C=CN")},
        // The escapes of RFC 4514: a backslash before each special character, NUL as \00.
        SubjectCase("LeadingHashAndTrailingSpace", Subject({{"2.5.4.3", "#1 Smith "}}), "#1 Smith ",
                    "CN=\\#1 Smith\\ "),
        SubjectCase("LeadingSpaceAndOneSpaceOnly", {{{"2.5.4.11", " "}}, {{"2.5.4.3", " Smith"}}}, " Smith",
                    "CN=\\ Smith,OU=\\ "),
        SubjectCase("SpecialCharactersAnywhere",
                    {{{"2.5.4.10", "a,b+c\"d\\e<f>g;h=i#j"}}, {{"2.5.4.3", "Alice Smith"}}}, "Alice Smith",
                    "CN=Alice Smith,O=a\\,b\\+c\\\"d\\\\e\\<f\\>g\\;h=i#j"),
        SubjectCase("NulCharacter", {{{"2.5.4.10", std::string("Orvan\0Bank", 10)}}, {{"2.5.4.3", "Alice Smith"}}},
                    "Alice Smith", "CN=Alice Smith,O=Orvan\\00Bank"),
        SubjectCase("MultiValuedNames",
                    {{{"2.5.4.10", "Orvan Bank"}},
                     {{"2.5.4.3", "Alice Smith"}, {"0.9.2342.19200300.100.1.1", "asmith"}, {"2.5.4.11", "Retail"}}},
                    "Alice Smith", "CN=Alice Smith+UID=asmith+OU=Retail,O=Orvan Bank"),
        SubjectCase("DomainComponents",
                    {{{"0.9.2342.19200300.100.1.25", "com", kIa5String}},
                     {{"0.9.2342.19200300.100.1.25", "orvan", kIa5String}},
                     {{"2.5.4.3", "Alice Smith"}}},
                    "Alice Smith", "CN=Alice Smith,DC=orvan,DC=com"),
        SubjectCase("ChineseInEveryPart",
                    {{{"2.5.4.6", "CN", kPrintableString}}, {{"2.5.4.10", kChineseAuthority, kBmpString}},
                     {{"2.5.4.3", kChineseName, kUtf8String}}},
                    kChineseName, "CN=" + kChineseName + ",O=" + kChineseAuthority + ",C=CN"),
        // An attribute type beyond RFC 4514's names: dotted, and its value hex, string or not.
        SubjectCase("UnknownAttributeTypes",
                    {{{"1.3.6.1.4.1.311.60.2.1.3", "CN", kPrintableString}}, {{"2.5.4.5", "0001", kPrintableString}},
                     {{"2.5.4.3", "Alice Smith"}}},
                    "Alice Smith", "CN=Alice Smith,2.5.4.5=#130430303031,1.3.6.1.4.1.311.60.2.1.3=#1302434e"),
        // The issuer's first common name, as the plan's heading shows it: unescaped.
        IssuerCase("IssuerWithoutCommonName", Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}}),
                   "O=Orvan Bank,C=CN", ""),
        IssuerCase("IssuerCommonNameInChinese",
                   {{{"2.5.4.6", "CN", kPrintableString}}, {{"2.5.4.3", kChineseAuthority, kBmpString}}},
                   "CN=" + kChineseAuthority + ",C=CN", kChineseAuthority),
        IssuerCase("IssuerCommonNameWithEscapes", Subject({{"2.5.4.10", "Orvan Bank"}, {"2.5.4.3", "Orvan, CA #2 "}}),
                   "CN=Orvan\\, CA #2\\ ,O=Orvan Bank", "Orvan, CA #2 "),
        // In the issuer, whose common name the reading does not take: CryptoAPI under Wine finds
        // no common name in a subject that holds either of these.
        IssuerCase("IssuerCommonNameInUniversalString",
                   {{{"2.5.4.6", "CN", kPrintableString}}, {{"2.5.4.3", kChineseName, kUniversalString}}},
                   "CN=" + kChineseName + ",C=CN", kChineseName),
        IssuerCase("ValueThatIsNoString",
                   {{{"2.5.4.11", std::string("\x00\xa5", 2), 0x03}}, {{"2.5.4.3", "Orvan Test CA"}}},
                   "CN=Orvan Test CA,OU=#030200a5", "Orvan Test CA"),
        IssuerCase("IssuerFirstOfTwoCommonNames", Subject({{"2.5.4.3", "Orvan Root"}, {"2.5.4.3", "Orvan Issuing"}}),
                   "CN=Orvan Issuing,CN=Orvan Root", "Orvan Root"),
        // The serial's hex loses a 00 only where it is there for the sign.
        SerialCase("SmallSerial", {0x05}, "05"),
        SerialCase("ZeroSerial", {0x00}, "00"),
        SerialCase("SerialWithTheHighBitSet", {0x00, 0x80}, "80"),
        SerialCase("LongSerialWithTheHighBitSet",
                   {0x00, 0xc3, 0x5e, 0x31, 0xc0, 0x7d, 0x11, 0x9f, 0x20, 0x84, 0x6b, 0x02, 0xe8, 0x4d, 0xa1, 0x77,
                    0x3c, 0x90, 0x0f, 0x42, 0x5b},
                   "c35e31c07d119f20846b02e84da1773c900f425b"),
        SerialCase("LongSerial",
                   {0x4a, 0x00, 0x31, 0xc0, 0x7d, 0x11, 0x9f, 0x20, 0x84, 0x6b, 0x02, 0xe8, 0x4d, 0xa1, 0x77, 0x3c,
                    0x90, 0x0f, 0x42, 0x5b},
                   "4a0031c07d119f20846b02e84da1773c900f425b"),
        {"GeneralizedTimes", WithValidity("20240301080000Z", "99991231235959Z"),
         Valid("2024-03-01 08:00:00", "9999-12-31 23:59:59")},
        {"FractionOfASecondDropped", WithValidity("20240301080000.999Z", "20300601120000.125Z"),
         Valid("2024-03-01 08:00:00", "2030-06-01 12:00:00")},
        {"UtcTimeCenturies", WithValidity("500101000000Z", "491231235959Z"),
         Valid("1950-01-01 00:00:00", "2049-12-31 23:59:59")},
        {"FirstSecondOf1601", WithValidity("16010101000000Z", "16010101000001Z"),
         Valid("1601-01-01 00:00:00", "1601-01-01 00:00:01")},
        {"BeforeFileTimesBegin", WithValidity("15000101000000Z", "20300101000000Z"), Undecodable()},
    };
}

// Turns the reading's tick count into text that a failed comparison shows legibly. It goes down to
// whole seconds, so a remaining fraction of a second would not be noticed here.
std::string TimeText(std::uint64_t ticks) {
    const CivilTime time = CivilFromTicks(ticks);
    char text[40];
    // The year is padded to four digits but may take more; snprintf keeps any result within the
    // buffer. The cast makes the year fit %lld whatever integer type CivilTime uses.
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(time.year), time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

// Passes the size explicitly, so a value with a NUL inside is compared whole instead of being cut
// at the first zero byte.
std::string Text(const ByteString& bytes) { return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()); }

// The same for the builder's byte vectors, so that an encoded name and the name in the reading can
// be compared as equal types.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Holds no state of its own: each test builds its platform and certificate afresh from the row, so
// rows can run alone or in any order.
class CertificateReadingTest : public ::testing::TestWithParam<ReadingCase> {};

// Encodes the row's certificate, decodes it through the system's library and compares the reading
// member by member. The order of checks matters: whether it decodes, then names and times, then
// what depends on readable extensions.
TEST_P(CertificateReadingTest, EverySystemReadsItAsTheTableSays) {
    const ReadingCase& c = GetParam();
    const Expected& expected = c.expected;
    SystemPlatform platform;
    const Bytes der = BuildCertificate(c.fields);
    PlatformCertificate* certificate = platform.DecodeCertificate(der.data(), static_cast<unsigned long>(der.size()));
    ASSERT_EQ(expected.decodes, certificate != nullptr);
    // Reached with null only when the row expects it, because the assertion above has already
    // ended the test otherwise.
    if (certificate == nullptr) return;
    CertificateReading reading;
    const int result = platform.ReadCertificate(certificate, reading);
    // Freed before the result is asserted, since a failed ASSERT returns at once and would leave
    // the certificate behind. It also means the reading must own its bytes: every check below uses
    // it after the certificate is gone.
    platform.FreeCertificate(certificate);
    ASSERT_EQ(0, result);

    EXPECT_EQ(expected.commonName.has_value(), reading.hasCommonName);
    // The optional may be dereferenced only when it has a value. For a row without a common name,
    // the flag compared above is the whole check.
    if (expected.commonName) {
        EXPECT_EQ(*expected.commonName, Text(reading.commonName));
    }
    // The reading gives the names as DER, so they are compared with the builder's own encoding and
    // not with the text in the table. That text belongs to the facts test.
    EXPECT_EQ(Text(EncodeName(c.fields.subject)), Text(reading.subject));
    EXPECT_EQ(Text(EncodeName(c.fields.issuer)), Text(reading.issuer));
    EXPECT_EQ(expected.notBefore, TimeText(reading.notBefore));
    EXPECT_EQ(expected.notAfter, TimeText(reading.notAfter));
    EXPECT_EQ(expected.extensionsReadable, reading.extensionsReadable);
    // The table expects nothing definite of the key usages or the authority flag once an extension
    // has failed to decode, so comparing the defaults would be meaningless.
    if (!expected.extensionsReadable) return;
    EXPECT_EQ(expected.keyUsage.has_value(), reading.hasKeyUsage);
    if (expected.keyUsage) {
        EXPECT_EQ(*expected.keyUsage, reading.keyUsage);
    }
    EXPECT_EQ(expected.extendedKeyUsage.has_value(), reading.hasExtendedKeyUsage);
    // Collected in the order the reading gives them. Comparing vectors then checks order and
    // repeats as well as content.
    std::vector<std::string> usages;
    for (const ByteString& usage : reading.extendedKeyUsage) usages.push_back(Text(usage));
    // An absent extension must leave the list empty too, not just clear the flag.
    EXPECT_EQ(expected.extendedKeyUsage.value_or(std::vector<std::string>{}), usages);
    EXPECT_EQ(expected.authority, reading.isAuthority);
}

// Runs the same rows through ReadCertificateFacts, which works through the platform interface, and
// compares the text forms: escaped names, the issuer's plain common name and the serial's hex.
TEST_P(CertificateReadingTest, EverySystemGivesTheFactsTheTableSays) {
    const ReadingCase& c = GetParam();
    const Expected& expected = c.expected;
    // Such a row has no certificate to take facts from; that decoding fails is asserted by the
    // reading test.
    if (!expected.decodes) return;
    SystemPlatform platform;
    const Bytes der = BuildCertificate(c.fields);
    PlatformCertificate* certificate = platform.DecodeCertificate(der.data(), static_cast<unsigned long>(der.size()));
    ASSERT_NE(nullptr, certificate);
    CertificateFacts facts;
    const int result = ReadCertificateFacts(platform, certificate, facts);
    // As in the reading test, the certificate is released before anything can return early, and
    // the facts must stand without it.
    platform.FreeCertificate(certificate);
    ASSERT_EQ(0, result);

    EXPECT_EQ(expected.subject, Text(facts.subject));
    EXPECT_EQ(expected.issuer, Text(facts.issuer));
    EXPECT_EQ(expected.issuerCommonName, Text(facts.issuerCommonName));
    EXPECT_EQ(expected.serial, Text(facts.serial));
    // A SHA-256 digest is 32 bytes, so 64 hex digits. Built certificates have no digest in the
    // table, so just the length is checked here; the fixed certificate below pins the values.
    EXPECT_EQ(64u, facts.sha256.Size());
    EXPECT_EQ(64u, facts.publicKeySha256.Size());
}

// Each row becomes a test of its own, named after the row, so one certificate can be run by filter
// and a failure names it.
INSTANTIATE_TEST_SUITE_P(Table, CertificateReadingTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// A self-signed certificate that `openssl req -x509` made with an Ed25519 key, and what
// openssl says of it: `x509 -serial -fingerprint -sha256 -nameopt RFC2253`, and sha256sum of
// the public key's DER.
const char kFixtureCertificate[] =
    "3082017e30820130a0030201020207008a5e31c07d11300506032b6570303b310b300906035504061302434e31133011"
    "060355040a0c0a4f7276616e2042616e6b3117301506035504030c0e56656c6b6f722046697874757265301e170d3237"
    "303130323139313535375a170d3336313233303139313535375a303b310b300906035504061302434e31133011060355"
    "040a0c0a4f7276616e2042616e6b3117301506035504030c0e56656c6b6f722046697874757265302a300506032b6570"
    "032100f2e59a70220ed7ba7731bba9c0d2ed1e23b1b8566640a241607ecf5532057d9aa3533051301d0603551d0e0416"
    "0414374dec858efb2369be93adb3231ee073c37ed045301f0603551d23041830168014374dec858efb2369be93adb323"
    "1ee073c37ed045300f0603551d130101ff040530030101ff300506032b6570034100a88cc0e44b5270628b767f321e04"
    "f815b7b68efe9ebd44888391082079273a774e12bf51184de592ac35426113f5ef3f74a1115c1494dbd41dbcfe470ea8"
    "560d";
// These digits occur as one run inside kFixtureCertificate. The facts must return the key's whole
// DER structure, algorithm included, not the bare key bits, because the public key digest is taken
// over that structure.
const char kFixturePublicKeyInfo[] =
    "302a300506032b6570032100f2e59a70220ed7ba7731bba9c0d2ed1e23b1b8566640a241607ecf5532057d9a";

// Writes lower-case digits, high half of each byte first: 0x8a becomes "8a". The case matters, as
// the results are compared with lower-case literals.
std::string HexOf(const ByteString& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < bytes.Size(); ++i) {
        hex += kDigits[bytes.Data()[i] >> 4];
        hex += kDigits[bytes.Data()[i] & 0xF];
    }
    return hex;
}

// Bytes after the certificate in the token's value, which both systems decode, are none of it.
TEST(CertificateFacts, AFixedCertificateGivesWhatOpensslSaysOfIt) {
    const Bytes fixture = FromHex(kFixtureCertificate);
    Bytes followed = fixture;
    // Two further bytes make the value longer than the certificate it holds, as the DER length
    // inside no longer reaches the end of the buffer.
    followed.insert(followed.end(), {0x00, 0x00});
    // Both values must give identical facts. With the trailing bytes the certificate digest would
    // differ if it were taken over the whole value instead of the encoded certificate.
    for (const Bytes& value : {fixture, followed}) {
        SystemPlatform platform;
        PlatformCertificate* certificate =
            platform.DecodeCertificate(value.data(), static_cast<unsigned long>(value.size()));
        ASSERT_NE(nullptr, certificate) << value.size() << " bytes";
        CertificateFacts facts;
        const int result = ReadCertificateFacts(platform, certificate, facts);
        platform.FreeCertificate(certificate);
        ASSERT_EQ(0, result);
        EXPECT_EQ("928758f5bb2c3ec0b3a678db465c019404b0ae7a0b83a91dc07d2158b47add6d", Text(facts.sha256));
        EXPECT_EQ("545c2ee8b8a1c61b66edf3d1f8fef4acc9d476169f539a247ddf42fb7c822fdb", Text(facts.publicKeySha256));
        EXPECT_EQ(kFixturePublicKeyInfo, HexOf(facts.publicKeyInfo));
        // The certificate encodes this serial in seven bytes, 00 8a 5e 31 c0 7d 11. The leading 00
        // keeps the number positive and is dropped from the hex.
        EXPECT_EQ("8a5e31c07d11", Text(facts.serial));
        EXPECT_EQ("CN=Velkor Fixture,O=Orvan Bank,C=CN", Text(facts.subject));
        // Self-signed, so issuer and subject are the same name.
        EXPECT_EQ("CN=Velkor Fixture,O=Orvan Bank,C=CN", Text(facts.issuer));
        EXPECT_EQ("Velkor Fixture", Text(facts.issuerCommonName));
    }
}

// The test vectors of FIPS 180-2, the empty one among them.
TEST(Sha256, EverySystemGivesTheKnownDigests) {
    // The last message is 56 bytes long. With the padding byte and the eight-byte length it no
    // longer fits one 64-byte block, so it also covers padding that runs into a second block.
    const struct {
        std::string message;
        std::string digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    SystemPlatform platform;
    for (const auto& vector : vectors) {
        unsigned char digest[kSha256Size] = {};
        // The size is passed separately, so the empty message is a valid call with length zero.
        // The assertion ends the test on failure, before a digest that was never filled is
        // compared.
        ASSERT_TRUE(platform.Sha256(reinterpret_cast<const unsigned char*>(vector.message.data()), vector.message.size(),
                                    digest))
            << vector.message;
        // The raw digest is put into a ByteString because HexOf takes one; Assign reports failure
        // through its result, so that is checked before the bytes are used.
        ByteString hashed;
        ASSERT_TRUE(hashed.Assign(digest, sizeof digest));
        EXPECT_EQ(vector.digest, HexOf(hashed)) << vector.message;
    }
}

}  // namespace
