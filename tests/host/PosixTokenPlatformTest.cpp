// The POSIX platform on its own: subject rendering and name keys of real DER certificates,
// the end of validity in ticks, decoding failures, module loading, the PIN prompt. What else
// a certificate reads as is in the table that both systems share (CertificateReadingTest).
#include <gtest/gtest.h>

#include "tests/host/PipedInput.h"
#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/CertBuilder.h"
#include "token/CertNameKey.h"
#include "token/posix/PosixPinPrompt.h"
#include "token/posix/PosixTokenPlatform.h"

using namespace testsupport;
using hosttest::PipedInput;

namespace {

// A decoded certificate, released by the platform that decoded it.
class Decoded {
public:
    // Decodes at once and keeps the result. Several tests pass a temporary for `der`, so its bytes
    // are gone once the constructor returns and the decoded certificate can't depend on them.
    Decoded(PosixTokenPlatform& platform, const Bytes& der)
        : platform_(platform), certificate_(platform.DecodeCertificate(der.data(), static_cast<unsigned long>(der.size()))) {}
    ~Decoded() {
        // Null means that decoding failed, which some tests expect, so there is then nothing to
        // hand back.
        if (certificate_ != nullptr) platform_.FreeCertificate(certificate_);
    }
    // A copy would hold the same pointer and free the certificate twice.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    const PlatformCertificate* get() const { return certificate_; }

private:
    // Must outlive this object, since the destructor calls it. Tests declare the platform first,
    // so it is destroyed last.
    PosixTokenPlatform& platform_;
    PlatformCertificate* certificate_;
};

// Sets the subject alone; the other fields keep the defaults of `CertificateFields`.
Bytes CertificateWithSubject(const std::vector<RelativeName>& subject) {
    CertificateFields fields;
    fields.subject = subject;
    return BuildCertificate(fields);
}

// 王小明 in UTF-8.
const std::string kChineseName = "\xe7\x8e\x8b\xe5\xb0\x8f\xe6\x98\x8e";

struct RenderingCase {
    const char* name;
    std::vector<RelativeName> subject;
    std::string rendering;
    std::string key;
};

// GoogleTest finds this by argument type and prints the case name instead of the bytes of the
// struct.
void PrintTo(const RenderingCase& testCase, std::ostream* out) { *out << testCase.name; }

// Subject and rendering keep the same order. A comma joins separate relative names, a plus the
// parts of one. In "InnerQuotesDoubled" the three quotes at the end are the doubled inner quote
// and the closing one.
const RenderingCase kRenderings[] = {
    {"EncodedOrder", Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Sample Org"}, {"2.5.4.3", "Alpha Tester"}}),
     "2.5.4.6=CN, 2.5.4.10=Sample Org, 2.5.4.3=Alpha Tester", "Alpha Tester|"},
    {"MultiValued", {{{"2.5.4.3", "Alpha Tester"}, {"2.5.4.5", "0001"}}, {{"2.5.4.6", "CN"}}},
     "2.5.4.3=Alpha Tester + 2.5.4.5=0001, 2.5.4.6=CN", "Alpha Tester + 2.5.4.5=0001|"},
    {"DottedEvenForKnownNames", Subject({{"1.2.840.113549.1.9.1", "a@b.cn"}, {"1.3.6.1.4.1.99999.7", "x"}}),
     "1.2.840.113549.1.9.1=a@b.cn, 1.3.6.1.4.1.99999.7=x", ""},
    {"CommaQuoted", Subject({{"2.5.4.6", "CN"}, {"2.5.4.3", "Gamma, Delta"}}),
     "2.5.4.6=CN, 2.5.4.3=\"Gamma, Delta\"", "\"Gamma|"},
    {"InnerQuotesDoubled", Subject({{"2.5.4.3", "Say \"hi\""}}), "2.5.4.3=\"Say \"\"hi\"\"\"", "\"Say \"\"hi\"\"\"|"},
    {"OuterSpacesQuoted", Subject({{"2.5.4.3", " Padded "}}), "2.5.4.3=\" Padded \"", "\" Padded \"|"},
    {"InnerSpaceNotQuoted", Subject({{"2.5.4.3", "A B"}}), "2.5.4.3=A B", "A B|"},
    {"EmptyValue", Subject({{"2.5.4.3", ""}, {"2.5.4.6", "CN"}}), "2.5.4.3=, 2.5.4.6=CN", "|"},
    {"Utf8StringAsUtf8", Subject({{"2.5.4.6", "CN"}, {"2.5.4.3", kChineseName}}), "2.5.4.6=CN, 2.5.4.3=" + kChineseName,
     kChineseName + "|"},
    {"BmpStringAsUtf8", {{{"2.5.4.3", kChineseName, kBmpString}}}, "2.5.4.3=" + kChineseName, kChineseName + "|"},
    {"EmptySubject", {}, "", ""},
};

class RenderingTest : public ::testing::TestWithParam<RenderingCase> {};

TEST_P(RenderingTest, RendersLikeCertNameToStrAndGivesTheKey) {
    // The argument is the module path; no library is loaded in this test, so its value does not
    // matter.
    PosixTokenPlatform platform("unused");
    Decoded certificate(platform, CertificateWithSubject(GetParam().subject));
    ASSERT_NE(nullptr, certificate.get());
    char buffer[kSubjectRenderingSize];
    platform.RenderSubject(certificate.get(), buffer, sizeof buffer);
    EXPECT_EQ(GetParam().rendering, std::string(buffer));
    NameKey key = GetCertNameKey(platform, certificate.get());
    // The key is non-null even for a subject without a name, so "no name" is an empty string and
    // not a null key.
    ASSERT_TRUE(key);
    EXPECT_EQ(GetParam().key, std::string(key.get()));
}

// GoogleTest accepts only letters, digits and underscores in these suffixes and needs them unique,
// which binds the `name` of a new case.
INSTANTIATE_TEST_SUITE_P(Subjects, RenderingTest, ::testing::ValuesIn(kRenderings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rendering, EverySeparatorMakesTheValueQuoted) {
    PosixTokenPlatform platform("unused");
    // Wrapped in a string because looping over the bare literal would also visit its terminating
    // zero.
    for (const char separator : std::string(",+=\"<>;#\n")) {
        const std::string value = std::string("a") + separator + "b";
        std::string quoted = value;
        // A quote is the one separator that changes inside the value as well: a"b is rendered as
        // "a""b", while a,b becomes "a,b".
        if (separator == '"') quoted = "a\"\"b";
        Decoded certificate(platform, CertificateWithSubject({{{"2.5.4.3", value}}}));
        ASSERT_NE(nullptr, certificate.get()) << value;
        EXPECT_EQ("2.5.4.3=\"" + quoted + "\"", RenderSubjectText(certificate.get())) << value;
    }
}

// As CertNameToStrA: as much as fits, always terminated inside the buffer.
TEST(Rendering, IsCutToTheBuffer) {
    PosixTokenPlatform platform("unused");
    Decoded certificate(platform, CertificateWithSubject(Subject({{"2.5.4.3", "Alpha Tester"}})));
    ASSERT_NE(nullptr, certificate.get());
    struct Case {
        unsigned long size;
        std::string text;
    };
    for (const Case& cut : {Case{10, "2.5.4.3=A"}, Case{1, ""}, Case{21, "2.5.4.3=Alpha Tester"}}) {
        // Four guard characters lie past the size that the platform is told, so a write beyond it
        // shows up.
        std::string buffer(cut.size + 4, '@');
        platform.RenderSubject(certificate.get(), &buffer[0], cut.size);
        // `c_str()` reads up to the first zero; without a terminator inside the size, the guard
        // characters would appear in the text.
        EXPECT_EQ(cut.text, std::string(buffer.c_str())) << cut.size;
        EXPECT_EQ("@@@@", buffer.substr(cut.size)) << "written past the buffer of " << cut.size;
    }
    // With size 0 there is no room even for the terminator, so nothing may be written.
    char untouched = '@';
    platform.RenderSubject(certificate.get(), &untouched, 0);
    EXPECT_EQ('@', untouched);
}

TEST(Rendering, LongSubjectGivesTheKeyOfItsFirstThousandBytes) {
    PosixTokenPlatform platform("unused");
    // The length puts the cut inside the name: 989 bytes, 10 of the name and the terminator make
    // 1000. The key still ends in "|" although the name was cut, so long subjects that differ only
    // after the cut share a key.
    const std::string filler(970, 'x');
    Decoded certificate(platform, CertificateWithSubject(Subject({{"2.5.4.10", filler}, {"2.5.4.3", std::string(50, 'N')}})));
    ASSERT_NE(nullptr, certificate.get());
    NameKey key = GetCertNameKey(platform, certificate.get());
    ASSERT_TRUE(key);
    // "2.5.4.10=" + filler + ", 2.5.4.3=" is 989 bytes; 10 of the name fit before the terminator.
    EXPECT_EQ(std::string(10, 'N') + "|", std::string(key.get()));
}

// NotAfter in either ASN.1 time form, as 100-ns units since 1601-01-01 UTC.
struct NotAfterCase {
    // 13 characters make a UTCTime with a two-digit year, 15 a GeneralizedTime with four digits.
    const char* time;
    // Zero marks a time for which decoding itself must fail.
    std::uint64_t ticks;
};

TEST(NotAfter, CountsFrom1601) {
    // The two-digit year turns over between 49 and 50: "491231235959Z" is in 2049, "500101000000Z"
    // in 1950 and so has fewer ticks than 1970. One second past the start of 1601 is 10000000
    // ticks.
    const NotAfterCase cases[] = {
        {"700101000000Z", 116444736000000000ULL},    {"301231235959Z", 135694655990000000ULL},
        {"491231235959Z", 141690815990000000ULL},    {"500101000000Z", 110133216000000000ULL},
        {"99991231235959Z", 2650467743990000000ULL}, {"16010101000001Z", 10000000ULL},
        {"15000101000000Z", 0},
    };
    PosixTokenPlatform platform("unused");
    for (const NotAfterCase& c : cases) {
        // Built as UTCTime, then given the time under test in the form its length names.
        const Bytes built = CertificateFor("Alpha Tester", "301231235959Z");
        // `d2i_X509` moves the pointer it is given past the bytes it read, so it gets a copy.
        const unsigned char* cursor = built.data();
        std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &cursor, static_cast<long>(built.size())), X509_free);
        ASSERT_TRUE(x509);
        std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(ASN1_TIME_new(), ASN1_TIME_free);
        ASSERT_EQ(1, ASN1_TIME_set_string(time.get(), c.time)) << c.time;
        // A "set1" function copies its argument, so `x509` and `time` each free their own.
        ASSERT_EQ(1, X509_set1_notAfter(x509.get(), time.get()));
        // The part to be signed is encoded anew; the filler signature stays.
        ASSERT_GT(i2d_re_X509_tbs(x509.get(), nullptr), 0);
        // Null makes `i2d_X509` allocate the output, which has to be released with `OPENSSL_free`
        // once the bytes are copied.
        unsigned char* encoded = nullptr;
        const int length = i2d_X509(x509.get(), &encoded);
        ASSERT_GT(length, 0);
        const Bytes der(encoded, encoded + length);
        OPENSSL_free(encoded);

        Decoded certificate(platform, der);
        if (c.ticks == 0) {
            EXPECT_EQ(nullptr, certificate.get()) << c.time << ": before 1601, which has no ticks";
            continue;
        }
        ASSERT_NE(nullptr, certificate.get()) << c.time;
        CertificateReading reading;
        ASSERT_EQ(0, platform.ReadCertificate(certificate.get(), reading));
        EXPECT_EQ(c.ticks, reading.notAfter) << c.time;
    }
}

TEST(Decode, NoCertificateGivesNullAndAnErrorCode) {
    const Bytes valid = CertificateFor("Alpha Tester", "301231235959Z");
    const Bytes garbage = {0x30, 0x03, 0x02, 0x01, 0x01};
    // The outer DER length still announces the full certificate, but half of the bytes are there.
    const Bytes truncated(valid.begin(), valid.begin() + valid.size() / 2);
    Bytes badTime = valid;
    // The notAfter UTCTime "301231235959Z" turned into "3012312359X9Z".
    const std::string notAfter = "301231235959Z";
    // One character is replaced in place, so the DER lengths stay right and the time alone is
    // unreadable.
    const auto at = std::search(badTime.begin(), badTime.end(), notAfter.begin(), notAfter.end());
    ASSERT_NE(badTime.end(), at);
    *(at + 10) = 'X';
    for (const Bytes& bytes : {Bytes{}, garbage, truncated, badTime}) {
        // A new platform for each input, so an error code left by the previous one can't satisfy
        // the check.
        PosixTokenPlatform platform("unused");
        EXPECT_EQ(nullptr, platform.DecodeCertificate(bytes.data(), static_cast<unsigned long>(bytes.size())));
        EXPECT_NE(0ul, platform.LastErrorCode());
    }
}

TEST(Loading, VendorNameLoadsTheModulePath) {
    PosixTokenPlatform platform(VELKOR_SOFTHSM_MODULE);
    // The name passed here differs from the path given to the constructor; the path decides what
    // is loaded.
    void* library = platform.LoadModuleLibrary("AETPKSS1.dll");
    ASSERT_NE(nullptr, library) << platform.LastErrorText();
    EXPECT_NE(nullptr, platform.FindModuleSymbol(library, "C_GetFunctionList"));
    EXPECT_EQ(nullptr, platform.FindModuleSymbol(library, "C_NoSuchEntry"));
    // Read directly after the failed lookup, as the last error belongs to the latest failure.
    EXPECT_EQ(static_cast<unsigned long>(ENOSYS), platform.LastErrorCode());
    EXPECT_NE(std::string::npos, platform.LastErrorText().find("C_NoSuchEntry"));
    platform.FreeModuleLibrary(library);
}

TEST(Loading, FailuresLeaveACode) {
    // A writable array, because `mkstemp` replaces the X characters in place.
    char notALibrary[] = "/tmp/velkor-not-a-library-XXXXXX";
    const int fd = mkstemp(notALibrary);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(5, write(fd, "text\n", 5));
    close(fd);
    // One path does not exist, the other exists but is no library; both must leave a code and a
    // text that names the path.
    for (const std::string& path : {std::string("/nonexistent/module.so"), std::string(notALibrary)}) {
        PosixTokenPlatform platform(path);
        EXPECT_EQ(nullptr, platform.LoadModuleLibrary("AETPKSS1.dll")) << path;
        EXPECT_NE(0ul, platform.LastErrorCode()) << path;
        EXPECT_NE(std::string::npos, platform.LastErrorText().find(path)) << platform.LastErrorText();
    }
    unlink(notALibrary);
}

// The read end of a pipe holding `input`, then ended.
struct PromptCase {
    const char* name;
    std::string input;
    bool confirmed;
    // Compared only when `confirmed` is true.
    std::string pin;
};

void PrintTo(const PromptCase& testCase, std::ostream* out) { *out << testCase.name; }

class PromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptTest, ReadsOneLine) {
    // The whole text is written before anything reads it, so it has to fit into the pipe's buffer;
    // the longest case is 301 bytes. The write end is already closed, so the prompt meets the end
    // of input instead of waiting.
    PipedInput input(GetParam().input);
    PosixPinPrompt prompt(input.fd(), STDERR_FILENO, "");
    EXPECT_EQ(GetParam().confirmed, prompt.Confirm());
    if (!GetParam().confirmed) return;
    EXPECT_EQ(GetParam().pin, std::string(prompt.PinBytes(), prompt.PinLength()));
}

// End of input cancels only when nothing came before it: "123456" without a newline is confirmed,
// and so is a bare newline, with an empty PIN. A line that is too long is cut to `kMaxPinLength`
// and still confirmed.
INSTANTIATE_TEST_SUITE_P(
    Lines, PromptTest,
    ::testing::Values(PromptCase{"Line", "123456\n", true, "123456"},
                      PromptCase{"OnlyTheFirstLine", "123456\nsecond\n", true, "123456"},
                      PromptCase{"CarriageReturnDropped", "123456\r\n", true, "123456"},
                      PromptCase{"LastLineWithoutNewline", "123456", true, "123456"},
                      PromptCase{"EmptyLineIsAnEmptyPin", "\n", true, ""},
                      PromptCase{"Utf8Kept", kChineseName + "\n", true, kChineseName},
                      PromptCase{"LongLineCut", std::string(300, '7') + "\n", true,
                                 std::string(PosixPinPrompt::kMaxPinLength, '7')},
                      PromptCase{"EndOfInputCancels", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Prompt, LeavesTheRestOfTheInputAndWipes) {
    PipedInput input("123456\nnext\n");
    std::unique_ptr<std::FILE, decltype(&std::fclose)> prompts(std::tmpfile(), std::fclose);
    PosixPinPrompt prompt(input.fd(), fileno(prompts.get()), "PIN for 张伟: ");
    ASSERT_TRUE(prompt.Confirm());
    // Taken before the wipe, so that the same memory can be examined after it.
    const char* bytes = prompt.PinBytes();
    prompt.WipePin();
    EXPECT_EQ(0ul, prompt.PinLength());
    // A length of zero would not prove that the six digits are gone from memory.
    EXPECT_EQ(std::string(6, '\0'), std::string(bytes, 6));
    char rest[6] = {};
    // A prompt that read ahead past the first newline would have taken these five bytes out of the
    // pipe.
    EXPECT_EQ(5, read(input.fd(), rest, 5));
    EXPECT_STREQ("next\n", rest);
    // The prompt was shown as given, without the PIN.
    std::rewind(prompts.get());
    // Zero-filled and read one byte short, so the text stays terminated.
    char shown[64] = {};
    EXPECT_GT(std::fread(shown, 1, sizeof shown - 1, prompts.get()), 0u);
    EXPECT_STREQ("PIN for 张伟: ", shown);
}

TEST(LeadBytes, NoByteLeadsInUtf8) {
    PosixTokenPlatform platform("unused");
    // The counter is an `int`; an `unsigned char` would wrap from 255 to 0 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte) EXPECT_FALSE(platform.IsLeadByte(static_cast<unsigned char>(byte)));
}

}  // namespace
