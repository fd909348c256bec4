// One table of certificates and the reading each must give, held to both systems: OpenSSL's
// in the host tree, CryptoAPI's in both Windows trees. Where the two libraries read a
// certificate differently, the table holds the reading that keeps more.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/CertBuilder.h"
#include "token/CivilTime.h"
#include "token/TokenPlatform.h"

#ifdef _WIN32
#include "tests/support/ScriptedPlatform.h"
using SystemPlatform = testsupport::ScriptedPlatform;
#else
#include "token/posix/PosixTokenPlatform.h"
// Gives the host platform a default constructor, so that the test body can declare a
// SystemPlatform in the same way on every system. Only the three certificate methods (decode,
// read, free) are called on it here.
struct SystemPlatform : PosixTokenPlatform {
    SystemPlatform() : PosixTokenPlatform("unused") {}
};
#endif

using namespace testsupport;

namespace {

// The order of these texts matters to the extended key usage case. Compared as strings, the smart
// card logon identifier comes first, because its fifth number is 4 where the other two have 5;
// client authentication then comes before e-mail protection by the last digit.
const char kClientAuth[] = "1.3.6.1.5.5.7.3.2";
const char kEmailProtection[] = "1.3.6.1.5.5.7.3.4";
const char kSmartCardLogon[] = "1.3.6.1.4.1.311.20.2.2";

// 王小明 in UTF-8.
const std::string kChineseName = "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e";

// The defaults are the reading of a certificate that Fields() makes without changes, and the
// NoExtensions case holds them to it. A case therefore states only what differs, through one of
// the small makers below.
struct Expected {
    bool decodes = true;
    std::optional<std::string> commonName = std::string("Alice Smith");  // UTF-8; none: nullopt
    std::string notBefore = "2020-01-01 00:00:00";
    std::string notAfter = "2030-12-31 23:59:59";
    bool extensionsReadable = true;
    // No value means that the reading must report no key usage at all, which is not the same as a
    // key usage of zero. This member and the two after it are not compared when extensionsReadable
    // is false.
    std::optional<unsigned> keyUsage;
    std::optional<std::vector<std::string>> extendedKeyUsage;
    bool authority = false;
};

// The name becomes the suffix of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores, as GoogleTest demands.
struct ReadingCase {
    const char* name;
    CertificateFields fields;
    Expected expected;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failure would print the raw
// bytes of the struct.
void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

std::vector<RelativeName> AliceSmith() {
    return Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}, {"2.5.4.3", "Alice Smith"}});
}

CertificateFields Fields(std::vector<RelativeName> subject = AliceSmith()) {
    CertificateFields fields;
    fields.subject = std::move(subject);
    return fields;
}

// The second member follows the lowest bit of the mask: the odd 0x80FF gives false, an even mask
// gives true. The expected reading is the same for either.
CertificateFields WithKeyUsage(unsigned bits) {
    CertificateFields fields = Fields();
    fields.keyUsage = KeyUsageExtension{bits, bits % 2 == 0};
    return fields;
}

// The texts go into the certificate as the case writes them, with a two-digit or a four-digit
// year. The expected side uses the layout of TimeText instead.
CertificateFields WithValidity(const std::string& notBefore, const std::string& notAfter) {
    CertificateFields fields = Fields();
    fields.notBefore = notBefore;
    fields.notAfter = notAfter;
    return fields;
}

// Passing no key usage leaves the ordinary extension out, so that a raw one in `more` can be the
// only key usage. Passing both puts two in the same certificate, which is what KeyUsageTwice
// needs.
CertificateFields WithExtensions(std::optional<unsigned> keyUsage, std::vector<RawExtension> more) {
    CertificateFields fields = Fields();
    if (keyUsage) fields.keyUsage = KeyUsageExtension{*keyUsage, true};
    fields.moreExtensions = std::move(more);
    return fields;
}

Expected Reading(std::optional<unsigned> keyUsage = std::nullopt,
                 std::optional<std::vector<std::string>> extendedKeyUsage = std::nullopt) {
    Expected expected;
    expected.keyUsage = keyUsage;
    expected.extendedKeyUsage = std::move(extendedKeyUsage);
    return expected;
}

// Passing nullopt demands a reading that reports no common name; an empty string would demand one
// that is present and empty.
Expected Named(std::optional<std::string> commonName) {
    Expected expected;
    expected.commonName = std::move(commonName);
    return expected;
}

Expected Valid(std::string notBefore, std::string notAfter) {
    Expected expected;
    expected.notBefore = std::move(notBefore);
    expected.notAfter = std::move(notAfter);
    return expected;
}

// The test stops comparing once the extensions are known to be unreadable, so the key usage,
// extended key usage and authority left at their defaults here claim nothing.
Expected Unreadable() {
    Expected expected;
    expected.extensionsReadable = false;
    return expected;
}

Expected Undecodable() {
    Expected expected;
    expected.decodes = false;
    return expected;
}

// Builds the inputs that need more than one step first, then lists every case. The function runs
// when the suite is instantiated, so it must not depend on a fixture or a platform.
std::vector<ReadingCase> Cases() {
    CertificateFields extendedUsage = Fields();
    // Out of order and with client authentication twice: four entries go in, and the reading must
    // give three, sorted as text.
    extendedUsage.extendedKeyUsage = std::vector<std::string>{kEmailProtection, kClientAuth, kSmartCardLogon, kClientAuth};
    CertificateFields authority = WithKeyUsage(kKeyUsageKeyCertSign | kKeyUsageCrlSign);
    authority.authority = true;
    CertificateFields endEntity = WithKeyUsage(kKeyUsageDigitalSignature);
    endEntity.authority = false;
    Expected authorityReading = Reading(kKeyUsageKeyCertSign | kKeyUsageCrlSign);
    // The one expected reading in the table with the authority flag set.
    authorityReading.authority = true;

    // An authority key identifier whose key identifier claims more bytes than it holds.
    const RawExtension malformedAuthorityKey{"2.5.29.35", {0x30, 0x04, 0x80, 0x08, 0x01, 0x02}};
    // The BIT STRING claims five content bytes and only one follows.
    const RawExtension malformedKeyUsage{"2.5.29.15", {0x03, 0x05, 0x00}, true};
    // Well formed by itself: two content bytes, five unused bits and the mask 0xA0. The case is
    // unreadable only because another key usage stands beside it.
    const RawExtension secondKeyUsage{"2.5.29.15", {0x03, 0x02, 0x05, 0xA0}, true};
    // A subject without a common name, whose alternative name is a directory name that has one.
    const RawExtension directoryName{"2.5.29.17", Tlv(0x30, Tlv(0xA4, EncodeName(Subject({{"2.5.4.3", "Alt Name"}}))))};
    CertificateFields alternativeOnly = WithExtensions(std::nullopt, {directoryName});
    // A reader that falls back to the alternative name would answer "Alt Name" here; the case
    // demands no common name.
    alternativeOnly.subject = Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}});

    // The time cases sit on the edges. A two-digit year from 50 up means 19xx and one below 50
    // means 20xx, so 500101 is 1950 and 491231 is 2049. Windows file times begin with 1601: its
    // first second must still decode, while a start in 1500 makes the whole certificate
    // undecodable.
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
         Named("Smith, Alice")},
        {"FirstOfTwoCommonNames", Fields(Subject({{"2.5.4.3", "First"}, {"2.5.4.3", "Second"}})), Named("First")},
        {"CommonNameInAMultiValuedName", Fields({{{"2.5.4.3", "Alpha Tester"}, {"2.5.4.5", "0001"}}}),
         Named("Alpha Tester")},
        {"BmpStringCommonName", Fields({{{"2.5.4.3", kChineseName, kBmpString}}}), Named(kChineseName)},
        {"Utf8StringCommonName", Fields({{{"2.5.4.3", kChineseName, kUtf8String}}}), Named(kChineseName)},
        // T61String read as Latin-1, also when its bytes happen to be UTF-8.
        {"T61StringCommonName", Fields({{{"2.5.4.3", "M\xfcller", kT61String}}}), Named("M\xc3\xbcller")},
        {"T61StringThatLooksLikeUtf8", Fields({{{"2.5.4.3", "M\xc3\xbcller", kT61String}}}),
         Named("M\xc3\x83\xc2\xbcller")},
        {"EmptyCommonNameIsNone", Fields(Subject({{"2.5.4.6", "CN"}, {"2.5.4.3", ""}})), Named(std::nullopt)},
        {"NoCommonName", Fields(Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}})), Named(std::nullopt)},
        {"CommonNameOnlyInAnAlternativeName", alternativeOnly, Named(std::nullopt)},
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

// Turns ticks into the layout of the expected times, such as "2030-12-31 23:59:59". Whole seconds
// are the finest unit it shows.
std::string TimeText(std::uint64_t ticks) {
    const CivilTime time = CivilFromTicks(ticks);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(time.year), time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

// Takes the length from the object and not from a terminator, because encoded names may hold zero
// bytes.
std::string Text(const ByteString& bytes) { return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()); }

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class CertificateReadingTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(CertificateReadingTest, EverySystemReadsItAsTheTableSays) {
    const ReadingCase& c = GetParam();
    const Expected& expected = c.expected;
    SystemPlatform platform;
    const Bytes der = BuildCertificate(c.fields);
    PlatformCertificate* certificate = platform.DecodeCertificate(der.data(), static_cast<unsigned long>(der.size()));
    // Must be an ASSERT: the lines below rely on the pointer being null only in the cases that
    // expect it.
    ASSERT_EQ(expected.decodes, certificate != nullptr);
    if (certificate == nullptr) return;
    CertificateReading reading;
    const int result = platform.ReadCertificate(certificate, reading);
    // Freed before the result is asserted, so that a failed read does not leak the certificate.
    // The checks below use the reading after this, so it must not point into the freed
    // certificate.
    platform.FreeCertificate(certificate);
    ASSERT_EQ(0, result);

    EXPECT_EQ(expected.commonName.has_value(), reading.hasCommonName);
    if (expected.commonName) {
        EXPECT_EQ(*expected.commonName, Text(reading.commonName));
    }
    // Subject and issuer are compared byte for byte with their encoding, so the reading has to
    // keep the encoded name and not a display text.
    EXPECT_EQ(Text(EncodeName(c.fields.subject)), Text(reading.subject));
    EXPECT_EQ(Text(EncodeName(c.fields.issuer)), Text(reading.issuer));
    EXPECT_EQ(expected.notBefore, TimeText(reading.notBefore));
    EXPECT_EQ(expected.notAfter, TimeText(reading.notAfter));
    EXPECT_EQ(expected.extensionsReadable, reading.extensionsReadable);
    if (!expected.extensionsReadable) return;
    EXPECT_EQ(expected.keyUsage.has_value(), reading.hasKeyUsage);
    if (expected.keyUsage) {
        EXPECT_EQ(*expected.keyUsage, reading.keyUsage);
    }
    EXPECT_EQ(expected.extendedKeyUsage.has_value(), reading.hasExtendedKeyUsage);
    std::vector<std::string> usages;
    for (const ByteString& usage : reading.extendedKeyUsage) usages.push_back(Text(usage));
    // When no extended key usage is expected, the list must also be empty. Otherwise the order
    // counts as well as the contents.
    EXPECT_EQ(expected.extendedKeyUsage.value_or(std::vector<std::string>{}), usages);
    EXPECT_EQ(expected.authority, reading.isAuthority);
}

INSTANTIATE_TEST_SUITE_P(Table, CertificateReadingTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

}  // namespace
