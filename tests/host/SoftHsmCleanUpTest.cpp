// The clean-up against SoftHSM2, a real PKCS#11 module, on tokens filled by OpenSC's
// pkcs11-tool with keys and certificates made by the openssl tool. What stays is read back
// with pkcs11-tool. The clean-up reaches SoftHSM2 through the slot filter (see
// SlotFilterModule.cpp), or directly where the test says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/host/PipedInput.h"
#include "tests/host/SoftHsmToken.h"
#include "token/ClearExpiredCerts.h"
#include "token/Cryptoki.h"
#include "token/posix/PosixTokenPlatform.h"

using namespace hosttest;

namespace {

const char kAlpha[] = "/C=CN/O=Orvan Bank/CN=Alpha Tester";
const char kBeta[] = "/C=CN/O=Orvan Bank/CN=Beta User";
const char kPinIncorrectMessage[] = "\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3!";  // 密码错误! in code page 936

ListedObject Cert(const std::string& label, const std::string& id) { return {"cert", label, id}; }
ListedObject Data(const std::string& label) { return {"data", label, ""}; }
std::vector<ListedObject> KeyPair(const std::string& label, const std::string& id) {
    return {{"privkey", label, id}, {"pubkey", label, id}};
}
std::vector<ListedObject> Sorted(std::vector<ListedObject> objects) {
    std::sort(objects.begin(), objects.end());
    return objects;
}
std::vector<ListedObject> Join(std::vector<std::vector<ListedObject>> groups) {
    std::vector<ListedObject> all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return Sorted(all);
}

// A temporary file's text, for the prompts of one run.
class CapturedStream {
public:
    CapturedStream() : file_(std::tmpfile()) {}
    ~CapturedStream() {
        if (file_ != nullptr) std::fclose(file_);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    std::FILE* get() const { return file_; }
    std::string Text() const {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text += static_cast<char>(c);
        return text;
    }

private:
    std::FILE* file_;
};

// The read end of a pipe that holds `input` and then ends, standing in for the keyboard.
struct RunOutcome {
    int result = -1;
    std::string prompts;
    std::string messages;
};

// The POSIX platform with the Windows tool's messages kept, as its message box would show them.
class RecordingPlatform : public PosixTokenPlatform {
public:
    using PosixTokenPlatform::PosixTokenPlatform;
    void ShowMessage(const char* text) override { messages += text; }
    std::string messages;
};

RunOutcome RunCleanUp(const std::string& typed, const std::string& module = VELKOR_SLOT_FILTER) {
    PipedInput input(typed);
    CapturedStream prompts;
    RecordingPlatform platform(module, PinSource{input.fd(), fileno(prompts.get()), "PIN: "});
    RunOutcome outcome;
    outcome.result = ClearExpiredCerts(platform);
    outcome.prompts = prompts.Text();
    outcome.messages = platform.messages;
    return outcome;
}

// Sets an environment variable for one test.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~ScopedEnvironment() { unsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
};

class SoftHsmCleanUpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(token.Ready()) << "softhsm2-util could not initialise a token"; }

    // A certificate and its key pair, superseded by a newer certificate on a new key pair.
    void FillSupersededPair() {
        token.MakeKeyPair("first");
        token.MakeKeyPair("second");
        token.MakeCertificate("old", "first", kAlpha, 30);
        token.MakeCertificate("new", "second", kAlpha, 365);
        token.ImportKeyPair("first", "01", "first");
        token.ImportCertificate("old", "01", "old");
        token.ImportKeyPair("second", "02", "second");
        token.ImportCertificate("new", "02", "new");
    }
    std::vector<ListedObject> SupersededPairAfterCleanUp() { return Join({{Cert("new", "02")}, KeyPair("second", "02")}); }

    SoftHsmToken token;
};

// Superseded certificates go with the keys on their identifier; whether the newest one was
// imported first or last must not matter.
class SupersededTest : public SoftHsmCleanUpTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SupersededTest, OnlyTheNewestCertificateOfANameStaysWithItsKeys) {
    const bool newestFirst = GetParam();
    for (const char* key : {"alpha1", "alpha2", "beta", "orphan"}) token.MakeKeyPair(key);
    token.MakeCertificate("alpha-old", "alpha1", kAlpha, 30);
    token.MakeCertificate("alpha-new", "alpha2", kAlpha, 365);
    // Shorter-lived than alpha-new, but the only one of its name.
    token.MakeCertificate("beta", "beta", kBeta, 10);
    token.ImportKeyPair("alpha1", "01", "alpha1");
    token.ImportKeyPair("alpha2", "02", "alpha2");
    if (newestFirst) token.ImportCertificate("alpha-new", "02", "alpha-new");
    token.ImportCertificate("alpha-old", "01", "alpha-old");
    if (!newestFirst) token.ImportCertificate("alpha-new", "02", "alpha-new");
    token.ImportKeyPair("beta", "03", "beta");
    token.ImportCertificate("beta", "03", "beta");
    token.ImportKeyPair("orphan", "09", "orphan");
    token.ImportData("settings");

    const RunOutcome outcome = RunCleanUp(std::string(kUserPin) + "\n");

    EXPECT_EQ(kClearSuccess, outcome.result);
    EXPECT_EQ("", outcome.messages);
    EXPECT_NE(std::string::npos, outcome.prompts.find("PIN"));
    const auto expected = Join({{Cert("alpha-new", "02"), Cert("beta", "03"), Data("settings")},
                                KeyPair("alpha2", "02"), KeyPair("beta", "03")});
    EXPECT_EQ(Describe(expected), Describe(token.List()));
}

INSTANTIATE_TEST_SUITE_P(ImportOrder, SupersededTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NewestFirst" : "NewestLast"; });

// A renewal on the same key pair shares its identifier with the superseded certificate,
// which that identifier's claim keeps: both certificates stay, as designed.
TEST_F(SoftHsmCleanUpTest, RenewalOnTheSameKeyPairKeepsBothCertificates) {
    token.MakeKeyPair("renewed");
    token.MakeCertificate("old", "renewed", kAlpha, 30);
    token.MakeCertificate("new", "renewed", kAlpha, 365);
    token.ImportKeyPair("renewed", "01", "renewed");
    token.ImportCertificate("old", "01", "old");
    token.ImportCertificate("new", "01", "new");
    const auto before = token.List();
    EXPECT_EQ(kClearSuccess, RunCleanUp(std::string(kUserPin) + "\n").result);
    EXPECT_EQ(Describe(before), Describe(token.List()));
}

// 30 names with two certificates each and a few more objects: more than one search batch
// of 50, and every superseded certificate is found wherever the module lists it.
TEST_F(SoftHsmCleanUpTest, ReadsEveryObjectOfALargeToken) {
    token.MakeKeyPair("shared");
    // Claimed by the newest certificate of the first name.
    token.ImportKeyPair("shared", "01", "shared");
    std::vector<ListedObject> expected = KeyPair("shared", "01");
    const int kNames = 30;
    char id[8];
    for (int n = 0; n < kNames; ++n) {
        const std::string subject = "/C=CN/O=Orvan Bank/CN=Holder " + std::to_string(n);
        const std::string suffix = std::to_string(n);
        token.MakeCertificate("old" + suffix, "shared", subject, 30);
        token.MakeCertificate("new" + suffix, "shared", subject, 365);
        std::snprintf(id, sizeof id, "%02x", 2 * n);
        token.ImportCertificate("old" + suffix, id, "old" + suffix);
        std::snprintf(id, sizeof id, "%02x", 2 * n + 1);
        token.ImportCertificate("new" + suffix, id, "new" + suffix);
        expected.push_back(Cert("new" + suffix, id));
    }
    for (const char* label : {"data1", "data2", "data3"}) {
        token.ImportData(label);
        expected.push_back(Data(label));
    }
    ASSERT_GT(token.List().size(), 50u);

    EXPECT_EQ(kClearSuccess, RunCleanUp(std::string(kUserPin) + "\n").result);
    EXPECT_EQ(Describe(Sorted(expected)), Describe(token.List()));
}

// A PIN that does not log in, or no PIN at all: nothing changes on the token.
struct RejectedPinCase {
    const char* name;
    std::string typed;
    std::string message;
};

void PrintTo(const RejectedPinCase& testCase, std::ostream* out) { *out << testCase.name; }

class RejectedPinTest : public SoftHsmCleanUpTest, public ::testing::WithParamInterface<RejectedPinCase> {};

TEST_P(RejectedPinTest, EndsWithPinRejectedAndChangesNothing) {
    FillSupersededPair();
    const auto before = token.List();
    const RunOutcome outcome = RunCleanUp(GetParam().typed);
    EXPECT_EQ(kClearPinRejectedOrCancelled, outcome.result);
    EXPECT_EQ(GetParam().message, outcome.messages);
    EXPECT_EQ(Describe(before), Describe(token.List()));
}

INSTANTIATE_TEST_SUITE_P(Pins, RejectedPinTest,
                         ::testing::Values(RejectedPinCase{"WrongPin", "999999\n", kPinIncorrectMessage},
                                           RejectedPinCase{"ShorterThanTheMinimum", "12\n", kPinIncorrectMessage},
                                           RejectedPinCase{"InputEndsBeforeAPin", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another session of the process is logged in when the clean-up starts (SoftHSM2 shares a
// login among the sessions of one process). A user login spares the prompt; a security
// officer's makes the user's login fail: SoftHSM2 answers CKR_USER_ANOTHER_ALREADY_LOGGED_IN.
struct LoggedInCase {
    const char* name;
    std::string login;
    int result;
    bool prompted;
    bool cleaned;
};

void PrintTo(const LoggedInCase& testCase, std::ostream* out) { *out << testCase.name; }

class LoggedInTest : public SoftHsmCleanUpTest, public ::testing::WithParamInterface<LoggedInCase> {};

TEST_P(LoggedInTest, StartsFromTheExistingLogin) {
    FillSupersededPair();
    const auto before = token.List();
    ScopedEnvironment login("VELKOR_SHIM_LOGIN", GetParam().login);
    const RunOutcome outcome = RunCleanUp(std::string(kUserPin) + "\n");
    EXPECT_EQ(GetParam().result, outcome.result);
    EXPECT_EQ(GetParam().prompted, outcome.prompts.find("PIN") != std::string::npos);
    EXPECT_EQ(Describe(GetParam().cleaned ? SupersededPairAfterCleanUp() : before), Describe(token.List()));
}

INSTANTIATE_TEST_SUITE_P(
    Logins, LoggedInTest,
    ::testing::Values(LoggedInCase{"User", std::string("user:") + kUserPin, kClearSuccess, false, true},
                      LoggedInCase{"SecurityOfficer", std::string("so:") + kSoPin, kClearLoginFailed, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Unfiltered, SoftHSM2's last slot is always its free, uninitialised token, which the
// clean-up takes and cannot open: CKR_TOKEN_NOT_RECOGNIZED, and nothing changes.
TEST_F(SoftHsmCleanUpTest, UnfilteredSoftHsmGivesItsFreeSlot) {
    FillSupersededPair();
    const auto before = token.List();
    EXPECT_EQ(1000 + static_cast<int>(CKR_TOKEN_NOT_RECOGNIZED),
              RunCleanUp(std::string(kUserPin) + "\n", VELKOR_SOFTHSM_MODULE).result);
    EXPECT_EQ(Describe(before), Describe(token.List()));
}

// The module is already initialised in this process: its C_Initialize refuses a second time.
TEST_F(SoftHsmCleanUpTest, ModuleInitialisedByTheProcessIsRefused) {
    LoadedSoftHsm library;
    ASSERT_NE(nullptr, library.Functions());

    EXPECT_EQ(1000 + static_cast<int>(CKR_CRYPTOKI_ALREADY_INITIALIZED),
              RunCleanUp(std::string(kUserPin) + "\n", VELKOR_SOFTHSM_MODULE).result);
}

}  // namespace
