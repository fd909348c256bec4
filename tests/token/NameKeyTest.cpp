// The certificate name key: derived from worked renderings, and from real certificates
// rendered by the system's CertNameToStrA in code page 936.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/CertBuilder.h"
#include "tests/support/ScriptedPlatform.h"
#include "token/CertNameKey.h"

using namespace testsupport;

namespace {

std::string KeyOf(const std::string& rendering, const TokenPlatform& platform) {
    NameKey key = NameKeyFromRendering(rendering.c_str(), platform);
    return key ? std::string(key.get()) : std::string("<null>");
}

struct RenderingCase {
    const char* name;
    std::string rendering;
    std::string key;
};

// GBK bytes of 王小明李 (four characters).
const std::string kFourChineseCharacters = "\xcd\xf5\xd0\xa1\xc3\xf7\xc0\xee";

const RenderingCase kRenderings[] = {
    {"CommonNameLast", "2.5.4.6=CN, 2.5.4.10=Sample Org, 2.5.4.11=Retail, 2.5.4.3=Alpha Tester", "Alpha Tester|"},
    {"CommonNameFirst", "2.5.4.3=Beta User, 2.5.4.11=Unit 7, 2.5.4.10=Sample Org, 2.5.4.6=CN", "Beta User|"},
    {"NoCommonName", "2.5.4.6=CN, 2.5.4.10=Sample Org", ""},
    {"EmptyCommonName", "2.5.4.6=CN, 2.5.4.3=, 2.5.4.10=Sample Org", "|"},
    {"QuotedWithComma", "2.5.4.6=CN, 2.5.4.3=\"Gamma, Delta\"", "\"Gamma|"},
    {"MultiValued", "2.5.4.3=Alpha Tester + 2.5.4.5=0001, 2.5.4.6=CN", "Alpha Tester + 2.5.4.5=0001|"},
    {"OnlyFirstCounts", "2.5.4.3=First Name, 2.5.4.3=Second Name", "First Name|"},
    {"TailOfLongerIdentifier", "1.2.5.4.3=Omega, 2.5.4.3=Alpha Tester", "Omega|"},
    {"InsideEarlierQuotedValue", "2.5.4.10=\"x 2.5.4.3=Inner, y\", 2.5.4.3=Outer", "Inner|"},
    {"SpacesKept", "2.5.4.3=\"  Padded  \", 2.5.4.6=CN", "\"  Padded  \"|"},
    {"ChineseLast", "2.5.4.6=CN, 2.5.4.3=" + kFourChineseCharacters, kFourChineseCharacters + "|"},
    {"EmptyRendering", "", ""},
    // The text ends in half a double-byte character: its lead byte takes the appended comma.
    {"IncompleteDoubleByteAtEnd", "2.5.4.3=AB\xcd", "|"},
};

void PrintTo(const RenderingCase& testCase, std::ostream* out) { *out << testCase.name; }

class NameKeyFromRenderingTest : public ::testing::TestWithParam<RenderingCase> {};

TEST_P(NameKeyFromRenderingTest, DerivesKey) {
    ScriptedPlatform platform;
    EXPECT_EQ(GetParam().key, KeyOf(GetParam().rendering, platform));
}

INSTANTIATE_TEST_SUITE_P(Renderings, NameKeyFromRenderingTest, ::testing::ValuesIn(kRenderings),
                         [](const auto& info) { return std::string(info.param.name); });

// A code page whose trail bytes include ',' and '2': the searches must step over them.
class WideTrailPlatform : public ScriptedPlatform {
public:
    bool IsLeadByte(unsigned char byte) const override { return byte >= 0x80; }
};

TEST(NameKey, TrailBytesAreNeverTakenForCommaOrTag) {
    WideTrailPlatform platform;
    // \x81, is one character; so is \x812 at the start of the fake tag.
    EXPECT_EQ("A\x81,B|", KeyOf("2.5.4.3=A\x81,B, 2.5.4.6=CN", platform));
    EXPECT_EQ("Real|", KeyOf("2.5.4.10=\x81" "2.5.4.3=Fake, 2.5.4.3=Real", platform));
}

TEST(NameKey, LongRenderingIsCutAtTheBuffer) {
    ScriptedPlatform platform;
    const std::string filler = "2.5.4.10=" + std::string(970, 'x') + ", ";
    // The common name starts inside the first 999 bytes and is cut by the buffer's end.
    const std::string cut = filler + "2.5.4.3=" + std::string(50, 'N');
    const std::size_t kept = kSubjectRenderingSize - 1 - filler.size() - 8;
    EXPECT_EQ(std::string(kept, 'N') + "|", KeyOf(cut, platform));
    // A common name wholly beyond the buffer is not seen.
    EXPECT_EQ("", KeyOf(std::string(995, 'x') + ", 2.5.4.3=Late", platform));
}

TEST(NameKey, EachCallReturnsItsOwnExactBuffer) {
    ScriptedPlatform platform;
    NameKey first = NameKeyFromRendering("2.5.4.3=Same", platform);
    NameKey second = NameKeyFromRendering("2.5.4.3=Same", platform);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_STREQ(first.get(), second.get());
}

// Real certificates through CertCreateCertificateContext and CertNameToStrA. Wine 8 quotes a
// UTF8String or BMPString value when one of two bytes that it wrongly takes for the first and
// last characters is white space (张's low byte is 0x20); Windows does not. The names here
// avoid that quirk, so that the keys are those Windows gives.
struct CertificateCase {
    const char* name;
    std::vector<RelativeName> subject;
    std::string key;
};

const CertificateCase kCertificates[] = {
    {"CommonNameLast", Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Sample Org"}, {"2.5.4.3", "Alpha Tester"}}),
     "Alpha Tester|"},
    {"CommonNameFirst", Subject({{"2.5.4.3", "Beta User"}, {"2.5.4.6", "CN"}}), "Beta User|"},
    {"NoCommonName", Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Sample Org"}}), ""},
    {"ChineseUtf8", Subject({{"2.5.4.6", "CN"}, {"2.5.4.3", "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e\xe6\x9d\x8e"}}),
     kFourChineseCharacters + "|"},
    {"ChineseBmp", {{{"2.5.4.6", "CN", kPrintableString}}, {{"2.5.4.3", "\xe7\x8e\x8b\xe5\xb0\x8f", kBmpString}}},
     "\xcd\xf5\xd0\xa1|"},
    {"MultiValued", {{{"2.5.4.3", "Alpha Tester"}, {"2.5.4.5", "0001"}}, {{"2.5.4.6", "CN"}}},
     "Alpha Tester + 2.5.4.5=0001|"},
    {"QuotedWithComma", Subject({{"2.5.4.6", "CN"}, {"2.5.4.3", "Gamma, Delta"}}), "\"Gamma|"},
};

void PrintTo(const CertificateCase& testCase, std::ostream* out) { *out << testCase.name; }

class CertNameKeyTest : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(CertNameKeyTest, RealRenderingGivesKey) {
    ScriptedPlatform platform;
    CertificateFields fields;
    fields.subject = GetParam().subject;
    const Bytes der = BuildCertificate(fields);
    PlatformCertificate* certificate = platform.DecodeCertificate(der.data(), static_cast<unsigned long>(der.size()));
    ASSERT_NE(nullptr, certificate) << "error " << GetLastError();
    NameKey key = GetCertNameKey(platform, certificate);
    char rendering[kSubjectRenderingSize];
    platform.RenderSubject(certificate, rendering, sizeof rendering);
    platform.FreeCertificate(certificate);
    ASSERT_TRUE(key);
    EXPECT_EQ(GetParam().key, std::string(key.get())) << "rendered as: " << rendering;
}

INSTANTIATE_TEST_SUITE_P(Certificates, CertNameKeyTest, ::testing::ValuesIn(kCertificates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CertNameKey, RenderingHasTheDottedForm) {
    ScriptedPlatform platform;
    const Bytes der = CertificateFor("Alpha Tester", "301231235959Z");
    PlatformCertificate* certificate = platform.DecodeCertificate(der.data(), static_cast<unsigned long>(der.size()));
    ASSERT_NE(nullptr, certificate);
    char rendering[kSubjectRenderingSize];
    platform.RenderSubject(certificate, rendering, sizeof rendering);
    platform.FreeCertificate(certificate);
    EXPECT_STREQ("2.5.4.6=CN, 2.5.4.10=Orvan Bank, 2.5.4.3=Alpha Tester", rendering);
}

}  // namespace
