// The clean-up against our software token module, loaded as "AETPKSS1.dll" through the
// system's library search: what it destroys, what it keeps, how logins and failures end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/ScriptedPlatform.h"
#include "tests/support/SoftToken.h"
#include "token/ClearExpiredCerts.h"

using namespace testsupport;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The three times are ordered kOlder < kNewer < kNewest, and the expectations depend on that order
// between certificates of one name, not on the current time: DifferentNamesBothStay keeps a kOlder
// certificate because nothing newer carries its name.
const char kOlder[] = "251231235959Z";
const char kNewer[] = "301231235959Z";
const char kNewest[] = "350101000000Z";
// The ids differ in length as well as content, so a comparison has to look at both. kEmptyId is an
// id that is present with zero bytes, which is a different case from an object whose id has been
// reset.
const std::vector<unsigned char> kIdA = {0xA1};
const std::vector<unsigned char> kIdB = {0xB2, 0x02};
const std::vector<unsigned char> kIdC = {0xC3};
const std::vector<unsigned char> kEmptyId = {};

// The messages are compared byte for byte, so the text is written as escapes and does not depend
// on the encoding in which the compiler reads the source.
const std::string kPinIncorrect = "\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3!";  // 密码错误!
const std::string kPinLocked = "\xc3\xdc\xc2\xeb\xcb\xf8\xb6\xa8!";     // 密码锁定!

// Builds a token with one usable slot. Tests that need more slots, another PIN state or faults
// change the returned value before passing it to token.Write.
testtoken::TokenFile TokenWith(std::vector<testtoken::Object> objects) {
    testtoken::TokenFile file;
    file.slots.push_back(UsableSlot());
    file.objects = std::move(objects);
    return file;
}

// skip is the number of calls let through before the fault strikes, and times limits how many
// calls then fail. FaultOn("C_FindObjects", rv, 1) lets the first batch pass and fails the second.
// A times of 0 does not mean "no failures": FaultTest relies on that default to make its calls
// fail.
testtoken::Fault FaultOn(const std::string& call, CK_RV rv, unsigned long skip = 0, unsigned long times = 0) {
    testtoken::Fault fault;
    fault.call = call;
    fault.rv = rv;
    fault.skip = skip;
    fault.times = times;
    return fault;
}

// A certificate with its key pair: handles base, base+1, base+2.
std::vector<testtoken::Object> CertificateWithKeys(CK_OBJECT_HANDLE base, const std::string& commonName,
                                                   const std::string& notAfter, const std::vector<unsigned char>& id) {
    // The shared id is the sole link between a certificate and its keys. Keys are kept or
    // destroyed by comparing it, so giving a key another id turns it into an orphan.
    return {Certificate(base, commonName, notAfter, id), KeyObject(base + 1, CKO_PRIVATE_KEY, id),
            KeyObject(base + 2, CKO_PUBLIC_KEY, id)};
}

// Keeps the groups in the order given. That order matters where the outcome depends on which
// certificate is found first, as in EqualTimesFirstFoundGoes.
std::vector<testtoken::Object> Join(std::initializer_list<std::vector<testtoken::Object>> groups) {
    std::vector<testtoken::Object> all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return all;
}

class ClearExpiredCertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives the platform the path of the module's call log, so that LoginTest can check
        // through logTailAtMessage what the module had done last when a message appeared.
        platform.callLogPath = token.LogPath();
        // The default answer is one accepted prompt with the right PIN. A later Script call
        // replaces it rather than adding to it: PinLengthReachesTheModuleWithoutThePin scripts an
        // empty PIN after this and expects length 0 at the login.
        platform.Script({{true, "12345678"}});
    }

    // Needs a token file written beforehand. A run changes that file when it destroys objects, so
    // tests that loop over successful runs write the token again and script a new answer each
    // time.
    int Run() { return ClearExpiredCerts(platform); }

    // Session, module and library released, in that order, as the last calls of the run.
    void ExpectReleasedInOrder() const {
        std::vector<std::string> calls = token.CalledFunctions();
        // The subtraction below needs at least three entries. A failed ASSERT returns from this
        // helper alone, so the calling test carries on with its remaining checks.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_THAT(std::vector<std::string>(calls.end() - 3, calls.end()),
                    ElementsAre("C_CloseSession", "C_Finalize", "unload"));
    }

    // Sorted because expectations built from it are compared element by element with
    // RemainingHandles, which lists handles in ascending order.
    std::vector<CK_OBJECT_HANDLE> AllHandles(const testtoken::TokenFile& file) const {
        std::vector<CK_OBJECT_HANDLE> handles;
        for (const auto& object : file.objects) handles.push_back(object.handle);
        std::sort(handles.begin(), handles.end());
        return handles;
    }

    SoftToken token;
    ScriptedPlatform platform;
};

// What stays, for tokens that the user logs in to with the right PIN.
struct KeepCase {
    const char* name;
    std::vector<testtoken::Object> objects;
    // Must be in ascending order, whatever the order of objects:
    // DataAndUnreadableObjectsAlwaysStay stores handle 20 first but expects 2, 20, 30, 31.
    std::vector<CK_OBJECT_HANDLE> remaining;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of KeepCase. Without it a failure would print the raw bytes of the structure.
void PrintTo(const KeepCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<KeepCase> KeepCases() {
    // No certificate in its case claims kIdC, so with a readable class this key would go, as
    // handle 10 does in UnclaimedKeyPairGoes. Resetting the class is what saves it, and resetting
    // the id does the same for noId below.
    testtoken::Object noClass = KeyObject(30, CKO_PRIVATE_KEY, kIdC);
    noClass.objectClass.reset();
    testtoken::Object noId = KeyObject(31, CKO_SECRET_KEY, kIdC);
    noId.id.reset();
    // Shares the empty name with certificate 41 and the id with key 42. Being the older of the
    // group it is destroyed, and key 42 loses its claim with it, leaving 41.
    testtoken::Object noCnCertificate = Certificate(40, "", kOlder, kIdA);
    // A certificate is newest within its name, and its id then claims every object with the same
    // id, certificates included. In RenewalOnTheSameKeyPairKeepsBoth certificate 4 supersedes 1,
    // but both carry kIdA, so 1 survives with keys 2 and 3. On equal times the one found later
    // wins: certificates 1 and 4 both end at kNewer, and 4, 5, 6 remain. An empty id matches other
    // empty ids, unlike a missing one.
    return {
        {"EmptyToken", {}, {}},
        {"CertificateWithItsKeys", CertificateWithKeys(1, "Alpha Tester", kNewer, kIdA), {1, 2, 3}},
        {"OlderCertificateAndItsKeysGo",
         Join({CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA), CertificateWithKeys(4, "Alpha Tester", kNewer, kIdB)}),
         {4, 5, 6}},
        {"NewerFoundFirstStillWins",
         Join({CertificateWithKeys(1, "Alpha Tester", kNewer, kIdA), CertificateWithKeys(4, "Alpha Tester", kOlder, kIdB)}),
         {1, 2, 3}},
        {"EqualTimesFirstFoundGoes",
         Join({CertificateWithKeys(1, "Alpha Tester", kNewer, kIdA), CertificateWithKeys(4, "Alpha Tester", kNewer, kIdB)}),
         {4, 5, 6}},
        {"ThreeGenerationsOnlyLatestStays",
         Join({CertificateWithKeys(1, "Alpha Tester", kNewer, kIdA), CertificateWithKeys(4, "Alpha Tester", kNewest, kIdB),
               CertificateWithKeys(7, "Alpha Tester", kOlder, kIdC)}),
         {4, 5, 6}},
        {"RenewalOnTheSameKeyPairKeepsBoth",
         Join({CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA), {Certificate(4, "Alpha Tester", kNewer, kIdA)}}),
         {1, 2, 3, 4}},
        {"DifferentNamesBothStay",
         Join({CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA), CertificateWithKeys(4, "Beta User", kNewer, kIdB)}),
         {1, 2, 3, 4, 5, 6}},
        {"CertificatesWithoutCommonNameFormOneGroup",
         {noCnCertificate, Certificate(41, "", kNewer, kIdB), KeyObject(42, CKO_PRIVATE_KEY, kIdA)},
         {41}},
        {"UnclaimedKeyPairGoes",
         Join({CertificateWithKeys(1, "Alpha Tester", kNewer, kIdA),
               {KeyObject(10, CKO_PRIVATE_KEY, kIdC), KeyObject(11, CKO_PUBLIC_KEY, kIdC)}}),
         {1, 2, 3}},
        {"KeysWithoutCertificatesAllGo", {KeyObject(1, CKO_PRIVATE_KEY, kIdA), KeyObject(2, CKO_SECRET_KEY, kIdB)}, {}},
        {"NewestWithEmptyIdKeepsEveryEmptyId",
         {Certificate(1, "Alpha Tester", kNewer, kEmptyId), KeyObject(2, CKO_PRIVATE_KEY, kEmptyId),
          KeyObject(3, CKO_PRIVATE_KEY, kIdA)},
         {1, 2}},
        {"DataAndUnreadableObjectsAlwaysStay",
         {DataObject(20), noClass, noId, Certificate(1, "Alpha Tester", kOlder, kIdA),
          Certificate(2, "Alpha Tester", kNewer, kIdB)},
         {2, 20, 30, 31}},
        {"VendorClassNeedsAClaim",
         {Certificate(1, "Alpha Tester", kNewer, kIdA), KeyObject(2, 0x80000001UL, kIdA),
          KeyObject(3, 0x80000001UL, kIdB)},
         {1, 2}},
    };
}

// The fixture already derives from ::testing::Test, so WithParamInterface adds just the parameter.
// TestWithParam would bring in a second Test base.
class KeepRulesTest : public ClearExpiredCertsTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepRulesTest, DestroysOnlyWhatNoNewestCertificateClaims) {
    token.Write(TokenWith(GetParam().objects));
    EXPECT_EQ(kClearSuccess, Run());
    EXPECT_THAT(token.RemainingHandles(), ElementsAreArray(GetParam().remaining));
    EXPECT_THAT(platform.messages, IsEmpty());
    // One prompt is expected even for EmptyToken, so the login may not be skipped because there
    // turns out to be nothing to clean.
    EXPECT_EQ(1, platform.PromptsShown());
    ExpectReleasedInOrder();
}

// The case name becomes part of the test name, so it must be unique in its list and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tokens, KeepRulesTest, ::testing::ValuesIn(KeepCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Sixty objects: the certificate that claims the first key pair comes after the 50th.
testtoken::TokenFile SixtyObjectToken() {
    // Keys 1 and 2 look like orphans until certificate 59 is read. A run that destroyed objects
    // batch by batch would lose them. Once all is read, 59 supersedes 57, so 57 and its key 58 go,
    // and so does 60, whose id nobody claims.
    std::vector<testtoken::Object> objects = {KeyObject(1, CKO_PRIVATE_KEY, kIdA), KeyObject(2, CKO_PUBLIC_KEY, kIdA)};
    for (CK_OBJECT_HANDLE handle = 3; handle <= 56; ++handle) objects.push_back(DataObject(handle));
    objects.push_back(Certificate(57, "Alpha Tester", kOlder, kIdB));
    objects.push_back(KeyObject(58, CKO_PRIVATE_KEY, kIdB));
    objects.push_back(Certificate(59, "Alpha Tester", kNewer, kIdA));
    objects.push_back(KeyObject(60, CKO_PRIVATE_KEY, kIdC));
    return TokenWith(objects);
}

TEST_F(ClearExpiredCertsTest, ReadsEveryObjectBeforeDeciding) {
    // The batch size moves the point at which the claim is seen: with 50 certificate 59 comes in
    // the second batch, with 7 in the ninth, which holds handles 57 to 60.
    for (unsigned long batch : {0UL, 50UL, 7UL}) {
        SCOPED_TRACE("search batch " + std::to_string(batch));
        testtoken::TokenFile file = SixtyObjectToken();
        file.searchBatch = batch;
        // The previous pass destroyed three objects, so the full set has to be written again.
        token.Write(file);
        platform.Script({{true, "12345678"}});
        EXPECT_EQ(kClearSuccess, Run());
        std::vector<CK_OBJECT_HANDLE> expected = AllHandles(file);
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [](CK_OBJECT_HANDLE h) { return h == 57 || h == 58 || h == 60; }),
                       expected.end());
        EXPECT_THAT(token.RemainingHandles(), ElementsAreArray(expected));
    }
}

TEST_F(ClearExpiredCertsTest, SearchThatNeverEndsDestroysNothing) {
    testtoken::TokenFile file = TokenWith(CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA));
    file.objects.push_back(KeyObject(9, CKO_PRIVATE_KEY, kIdC));
    // The search keeps delivering handles, so the run has to stop on its own. Key 9 is an orphan
    // that would be destroyed if the run gave up searching but still acted on what it had read.
    file.searchRepeat = true;
    token.Write(file);
    EXPECT_EQ(kClearUnexplainedFailure, Run());
    EXPECT_THAT(token.RemainingHandles(), ElementsAre(1, 2, 3, 9));
    ExpectReleasedInOrder();
}

TEST_F(ClearExpiredCertsTest, MoreObjectsThanAnyTokenHoldsDestroysNothing) {
    std::vector<testtoken::Object> objects;
    // All are unclaimed secret keys, which a finished run would destroy, as
    // KeysWithoutCertificatesAllGo shows. An untouched count of 10001 therefore proves that the
    // run ended before deciding. In batches of 50 this takes 200 full batches and one single
    // handle.
    for (CK_OBJECT_HANDLE handle = 1; handle <= 10001; ++handle) objects.push_back(KeyObject(handle, CKO_SECRET_KEY, kIdC));
    testtoken::TokenFile file = TokenWith(objects);
    file.searchBatch = 50;
    token.Write(file);
    EXPECT_EQ(kClearUnexplainedFailure, Run());
    EXPECT_EQ(10001u, token.RemainingHandles().size());
    ExpectReleasedInOrder();
}

// How each answer to the login ends the run.
struct LoginCase {
    const char* name;
    // Copied to the pinState of slot 0, so the module itself produces the PIN result. The faults
    // field is for login results that this state does not give.
    std::string tokenPinState;
    std::vector<testtoken::Fault> faults;
    PromptAnswer answer;
    int result;
    std::vector<std::string> messages;
    std::vector<std::string> loginCalls;  // C_Login and C_Logout in order
};

void PrintTo(const LoginCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<LoginCase> LoginCases() {
    // Cancelled and WrongPin share a result code and differ in the message and in whether C_Login
    // is called. An empty PIN is an answer, not a cancellation, and still reaches the module. On
    // "already logged in" the run logs out and tries once more. If the second try says the same,
    // it counts as logged in: AlreadyLoggedInTwice ends in success without a third C_Login.
    return {
        {"RightPin", "ok", {}, {true, "12345678"}, kClearSuccess, {}, {"C_Login"}},
        {"WrongPin", "ok", {}, {true, "87654321"}, kClearPinRejectedOrCancelled, {kPinIncorrect}, {"C_Login"}},
        {"PinTooShort", "ok", {}, {true, "12"}, kClearPinRejectedOrCancelled, {kPinIncorrect}, {"C_Login"}},
        {"EmptyPin", "ok", {}, {true, ""}, kClearPinRejectedOrCancelled, {kPinIncorrect}, {"C_Login"}},
        {"Locked", "locked", {}, {true, "12345678"}, kClearPinLocked, {kPinLocked}, {"C_Login"}},
        {"Expired", "expired", {}, {true, "12345678"}, kClearLoginFailed, {}, {"C_Login"}},
        {"PinInvalid", "ok", {FaultOn("C_Login", CKR_PIN_INVALID)}, {true, "12345678"}, kClearLoginFailed, {}, {"C_Login"}},
        {"AlreadyLoggedInOnce", "ok", {FaultOn("C_Login", CKR_USER_ALREADY_LOGGED_IN, 0, 1)}, {true, "12345678"},
         kClearSuccess, {}, {"C_Login", "C_Logout", "C_Login"}},
        {"AlreadyLoggedInTwice", "ok", {FaultOn("C_Login", CKR_USER_ALREADY_LOGGED_IN, 0, 2)}, {true, "12345678"},
         kClearSuccess, {}, {"C_Login", "C_Logout", "C_Login"}},
        {"Cancelled", "ok", {}, {false, ""}, kClearPinRejectedOrCancelled, {}, {}},
    };
}

class LoginTest : public ClearExpiredCertsTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTest, MapsTheAnswer) {
    // Objects 1 to 3 are superseded by 4 to 6, so the remaining handles show whether the run went
    // on to the clean-up after the login.
    testtoken::TokenFile file = TokenWith(Join({CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA),
                                                CertificateWithKeys(4, "Alpha Tester", kNewer, kIdB)}));
    // Visible whether or not a login really happened: a faulted "already logged in" is no login.
    for (testtoken::Object& object : file.objects) object.isPrivate = false;
    file.slots[0].pinState = GetParam().tokenPinState;
    file.faults = GetParam().faults;
    token.Write(file);
    // Replaces the right PIN scripted by SetUp with the answer of this case.
    platform.Script({GetParam().answer});

    EXPECT_EQ(GetParam().result, Run());
    EXPECT_EQ(GetParam().messages, platform.messages);
    std::vector<std::string> loginCalls;
    // Reduces the log to logins and logouts, so that their order and number are compared exactly
    // and an extra retry fails the test.
    for (const std::string& name : token.CalledFunctions()) {
        if (name == "C_Login" || name == "C_Logout") loginCalls.push_back(name);
    }
    EXPECT_EQ(GetParam().loginCalls, loginCalls);
    if (GetParam().result == kClearSuccess) {
        EXPECT_THAT(token.RemainingHandles(), ElementsAre(4, 5, 6));
    } else {
        EXPECT_THAT(token.RemainingHandles(), ElementsAre(1, 2, 3, 4, 5, 6));
    }
    ExpectReleasedInOrder();
    // Messages come once the library is gone; the prompt goes last; the PIN never outlives the login.
    for (const std::string& tail : platform.logTailAtMessage) EXPECT_EQ("unload", tail);
    // back() needs at least one event, which holds because each case shows the prompt, Cancelled
    // included.
    EXPECT_EQ("prompt destroyed", platform.events.back());
    EXPECT_TRUE(platform.everyPinWiped);
}

INSTANTIATE_TEST_SUITE_P(Answers, LoginTest, ::testing::ValuesIn(LoginCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClearExpiredCertsTest, PinLengthReachesTheModuleWithoutThePin) {
    token.Write(TokenWith({}));
    platform.Script({{true, ""}});
    // The result is left unchecked because EmptyPin in LoginCases covers it. Here it matters only
    // that the call was logged.
    Run();
    const std::vector<std::string> log = token.CallLog();
    // rfind with position 0 can match only at the start of the entry, so this finds the first
    // entry that begins with C_Login.
    const auto login = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("C_Login", 0) == 0; });
    // Has to be an ASSERT, since the next line dereferences the iterator.
    ASSERT_NE(log.end(), login);
    EXPECT_NE(std::string::npos, login->find("pin_length=0"));
}

TEST_F(ClearExpiredCertsTest, LoggedInSessionSkipsThePrompt) {
    testtoken::TokenFile file = TokenWith(Join({CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA),
                                                CertificateWithKeys(4, "Alpha Tester", kNewer, kIdB)}));
    // The session already counts as logged in, so the answer scripted by SetUp stays unused. The
    // clean-up itself must still take place.
    file.userLoggedIn = true;
    token.Write(file);
    EXPECT_EQ(kClearSuccess, Run());
    EXPECT_EQ(0, platform.PromptsShown());
    const std::vector<std::string> calls = token.CalledFunctions();
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "C_Login"));
    EXPECT_THAT(token.RemainingHandles(), ElementsAre(4, 5, 6));
}

// A failure injected at each call site: the run ends with its code, nothing is destroyed,
// and everything taken is given back.
struct FaultCase {
    const char* name;
    testtoken::Fault fault;
    int result;
    // Compared with the tail of the call log. Its length varies with how much had been acquired
    // when the fault struck.
    std::vector<std::string> lastCalls;
};

const CK_RV kDeviceError = CKR_DEVICE_ERROR;
// Module errors are returned with 1000 added, which keeps them apart from the run's own codes and
// from system errors. CKR_DEVICE_ERROR is 0x30, or 48, so this is 1048.
const int kDeviceErrorResult = 1000 + static_cast<int>(CKR_DEVICE_ERROR);

void PrintTo(const FaultCase& testCase, std::ostream* out) { *out << testCase.name; }

std::vector<FaultCase> FaultCases() {
    // What must be released depends on how far the run got: a failure before a session is open
    // must not lead to C_CloseSession, and one in C_GetFunctionList or C_Initialize must not lead
    // to C_Finalize.
    const std::vector<std::string> sessionReleased = {"C_CloseSession", "C_Finalize", "unload"};
    const std::vector<std::string> moduleReleased = {"C_Finalize", "unload"};
    // The skips for C_GetAttributeValue follow the reading order. A certificate takes four calls
    // (class and id lengths, class and id values, value length, value) and a key two. Object 1
    // uses calls 0 to 3, keys 2 and 3 use 4 to 7, so skip 9 hits the second call for certificate
    // 4. The last three cases test the 32-bit sum: 0x80000001 + 1000 is 0x800003E9, negative as
    // int. 0xFFFFFC18 + 1000 wraps to 0 and 0xFFFFFC7E + 1000 to 102, and both must be reported as
    // an unexplained failure.
    return {
        {"GetFunctionList", FaultOn("C_GetFunctionList", kDeviceError), kDeviceErrorResult, {"C_GetFunctionList", "unload"}},
        {"Initialize", FaultOn("C_Initialize", kDeviceError), kDeviceErrorResult, {"C_Initialize", "unload"}},
        {"GetSlotList", FaultOn("C_GetSlotList", kDeviceError), kDeviceErrorResult, moduleReleased},
        {"GetTokenInfo", FaultOn("C_GetTokenInfo", kDeviceError), kDeviceErrorResult, moduleReleased},
        {"TokenNotPresent", FaultOn("C_GetTokenInfo", CKR_TOKEN_NOT_PRESENT), 1224, moduleReleased},
        {"OpenSession", FaultOn("C_OpenSession", kDeviceError), kDeviceErrorResult, moduleReleased},
        {"FindObjectsInit", FaultOn("C_FindObjectsInit", kDeviceError), kDeviceErrorResult, sessionReleased},
        {"FindObjectsFirstBatch", FaultOn("C_FindObjects", kDeviceError), kDeviceErrorResult, sessionReleased},
        {"FindObjectsLaterBatch", FaultOn("C_FindObjects", kDeviceError, 1), kDeviceErrorResult, sessionReleased},
        {"FindObjectsFinal", FaultOn("C_FindObjectsFinal", kDeviceError), kDeviceErrorResult, sessionReleased},
        {"ClassAndIdLength", FaultOn("C_GetAttributeValue", kDeviceError), kDeviceErrorResult, sessionReleased},
        {"ClassAndIdValue", FaultOn("C_GetAttributeValue", kDeviceError, 1), kDeviceErrorResult, sessionReleased},
        {"ClassAndIdValueTypeInvalid", FaultOn("C_GetAttributeValue", CKR_ATTRIBUTE_TYPE_INVALID, 1), 1018,
         sessionReleased},
        {"CertificateValueLength", FaultOn("C_GetAttributeValue", kDeviceError, 2), kDeviceErrorResult, sessionReleased},
        {"CertificateValue", FaultOn("C_GetAttributeValue", kDeviceError, 3), kDeviceErrorResult, sessionReleased},
        {"SecondCertificateClass", FaultOn("C_GetAttributeValue", kDeviceError, 9), kDeviceErrorResult, sessionReleased},
        {"VendorCodeIsNegative", FaultOn("C_OpenSession", 0x80000001UL), static_cast<int>(0x800003E9UL), moduleReleased},
        {"WrapToSuccessIsAFailure", FaultOn("C_OpenSession", 0xFFFFFC18UL), kClearUnexplainedFailure, moduleReleased},
        {"WrapToNoDeviceIsAFailure", FaultOn("C_OpenSession", 0xFFFFFC7EUL), kClearUnexplainedFailure, moduleReleased},
    };
}

class FaultTest : public ClearExpiredCertsTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, EndsWithItsCodeAndDestroysNothing) {
    // Two superseding certificates and an orphan key: a finished run would destroy four objects.
    testtoken::TokenFile file = TokenWith(Join({CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA),
                                                CertificateWithKeys(4, "Alpha Tester", kNewer, kIdB),
                                                {KeyObject(7, CKO_PRIVATE_KEY, kIdC)}}));
    // Splits the seven objects into batches of 4 and 3, so a fault on the second C_FindObjects
    // strikes when part of the token is already known.
    file.searchBatch = 4;
    file.faults = {GetParam().fault};
    token.Write(file);

    EXPECT_EQ(GetParam().result, Run());
    EXPECT_THAT(token.RemainingHandles(), ElementsAre(1, 2, 3, 4, 5, 6, 7));
    const std::vector<std::string> calls = token.CalledFunctions();
    const std::vector<std::string>& last = GetParam().lastCalls;
    // Guards the subtraction from end() in the next check.
    ASSERT_GE(calls.size(), last.size());
    EXPECT_EQ(last, std::vector<std::string>(calls.end() - static_cast<long>(last.size()), calls.end()));
    // Stricter than the handle check above, because a destroy that was attempted and failed would
    // also leave the objects in place.
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "C_DestroyObject"));
}

INSTANTIATE_TEST_SUITE_P(CallSites, FaultTest, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls whose results are not acted on.
TEST_F(ClearExpiredCertsTest, IgnoredFailuresDoNotStopTheRun) {
    for (const char* call : {"C_DestroyObject", "C_CloseSession", "C_Finalize", "C_GetSessionInfo"}) {
        SCOPED_TRACE(call);
        testtoken::TokenFile file = TokenWith(Join({CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA),
                                                    CertificateWithKeys(4, "Alpha Tester", kNewer, kIdB)}));
        // Only the first call fails: with C_DestroyObject, the later destroys still happen.
        file.faults = {FaultOn(call, kDeviceError, 0, 1)};
        token.Write(file);
        platform.Script({{true, "12345678"}});
        EXPECT_EQ(kClearSuccess, Run());
        // Certificate 1 is the first object to be destroyed, so it takes the one failure and
        // stays, while its keys 2 and 3 still go.
        if (std::string(call) == "C_DestroyObject") {
            EXPECT_THAT(token.RemainingHandles(), ElementsAre(1, 4, 5, 6));
        } else {
            EXPECT_THAT(token.RemainingHandles(), ElementsAre(4, 5, 6));
        }
    }
}

TEST_F(ClearExpiredCertsTest, AbsurdAttributeLengthDestroysNothing) {
    for (CK_ATTRIBUTE_TYPE attribute : {CKA_ID, CKA_CLASS, CKA_VALUE}) {
        SCOPED_TRACE(attribute);
        testtoken::TokenFile file = TokenWith(Join({CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA),
                                                    CertificateWithKeys(4, "Alpha Tester", kNewer, kIdB)}));
        // Index 3 is certificate 4. It has to be a certificate because CKA_VALUE is read for
        // certificates and not for keys. The module reports a length of nearly 4 GiB, which must
        // end as out of memory before anything is destroyed.
        file.objects[3].reportedLengths[attribute] = 0xFFFFFFF0UL;
        token.Write(file);
        platform.Script({{true, "12345678"}});
        EXPECT_EQ(kClearOutOfMemory, Run());
        EXPECT_THAT(token.RemainingHandles(), ElementsAre(1, 2, 3, 4, 5, 6));
        ExpectReleasedInOrder();
    }
}

TEST_F(ClearExpiredCertsTest, UndecodableCertificateEndsWithTheSystemError) {
    // One value that has bytes but is no certificate, and one that is empty. Neither may be passed
    // over as an unreadable object that simply stays: the whole run ends.
    for (const std::vector<unsigned char>& value : {std::vector<unsigned char>{0x30, 0x03, 0x02, 0x01, 0x01},
                                                    std::vector<unsigned char>{}}) {
        testtoken::TokenFile file = TokenWith(Join({CertificateWithKeys(1, "Alpha Tester", kOlder, kIdA),
                                                    CertificateWithKeys(4, "Alpha Tester", kNewer, kIdB)}));
        file.objects[3].value = value;
        token.Write(file);
        platform.Script({{true, "12345678"}});
        const int result = Run();
        EXPECT_NE(kClearSuccess, result);
        EXPECT_NE(kClearNoDevice, result);
        // The exact code belongs to the system, so only its range is checked. Codes with the top
        // bit set are negative as int and pass too.
        EXPECT_LT(result, 1000) << "a system error code is not offset";
        EXPECT_THAT(token.RemainingHandles(), ElementsAre(1, 2, 3, 4, 5, 6));
        ExpectReleasedInOrder();
    }
}

// Which token the run works on.
TEST_F(ClearExpiredCertsTest, NoTokenPresentIsNoDevice) {
    testtoken::TokenFile file = TokenWith({});
    file.slots[0].token = "absent";
    token.Write(file);
    EXPECT_EQ(kClearNoDevice, Run());
    // The full list shows that the run stops right after one C_GetSlotList call: no token
    // information is read and no session opened, yet the module is finalized and unloaded.
    EXPECT_THAT(token.CalledFunctions(), ElementsAre("load", "C_GetFunctionList", "C_Initialize", "C_GetSlotList",
                                                     "C_Finalize", "unload"));
}

TEST_F(ClearExpiredCertsTest, UnrecognisedTokensAreNoDeviceEveryTime) {
    testtoken::TokenFile file = TokenWith({});
    file.slots[0].token = "unrecognized";
    file.slots.push_back(UsableSlot(1));
    file.slots[1].token = "unrecognized";
    token.Write(file);
    EXPECT_EQ(kClearNoDevice, Run());
    // The second run in the same process must start afresh and give the same answer, with nothing
    // carried over from the first.
    EXPECT_EQ(kClearNoDevice, Run());
    const std::vector<std::string> calls = token.CalledFunctions();
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "C_OpenSession"));
    // The log spans both runs, so two entries mean that each run gave the library back.
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "unload"));
}

TEST_F(ClearExpiredCertsTest, TheLastUsableTokenIsCleaned) {
    testtoken::TokenFile file = TokenWith({});
    file.slots.push_back(UsableSlot(1));
    file.slots.push_back(UsableSlot(2));
    // An unrecognised token after the usable ones must not undo the choice of slot 1.
    file.slots[2].token = "unrecognized";
    for (CK_SLOT_ID slot : {0UL, 1UL}) {
        // Handles are unique across slots, because RemainingHandles covers them all: slot 0 gets 1
        // to 6 and slot 1 gets 11 to 16. Only 11, 12 and 13 go. Slot 0 keeps its superseded
        // certificate, since one token is cleaned per run.
        for (testtoken::Object object : Join({CertificateWithKeys(10 * slot + 1, "Alpha Tester", kOlder, kIdA),
                                              CertificateWithKeys(10 * slot + 4, "Alpha Tester", kNewer, kIdB)})) {
            object.slot = slot;
            file.objects.push_back(object);
        }
    }
    token.Write(file);
    EXPECT_EQ(kClearSuccess, Run());
    EXPECT_THAT(token.RemainingHandles(), ElementsAre(1, 2, 3, 4, 5, 6, 14, 15, 16));
}

TEST_F(ClearExpiredCertsTest, AFailingSlotAfterAUsableOneEndsTheRun) {
    testtoken::TokenFile file = TokenWith({});
    file.slots.push_back(UsableSlot(1));
    // Slot 0 answers and slot 1 fails. Unlike an unrecognised token, a failing one is not passed
    // over, and the run does not fall back on slot 0.
    file.faults = {FaultOn("C_GetTokenInfo", kDeviceError, 1)};
    token.Write(file);
    EXPECT_EQ(kDeviceErrorResult, Run());
    const std::vector<std::string> calls = token.CalledFunctions();
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "C_OpenSession"));
}

TEST_F(ClearExpiredCertsTest, MoreThanTenTokensIsBufferTooSmall) {
    testtoken::TokenFile file = TokenWith({});
    // With slot 0 from TokenWith this makes eleven, one more than the run has room for.
    // CKR_BUFFER_TOO_SMALL is 0x150, or 336, which gives 1336 with the offset.
    for (CK_SLOT_ID slot = 1; slot <= 10; ++slot) file.slots.push_back(UsableSlot(slot));
    token.Write(file);
    EXPECT_EQ(1336, Run());
}

// Finding the module.
TEST_F(ClearExpiredCertsTest, MissingModuleIsLibraryNotLoaded) {
    token.Write(TokenWith({}));
    token.HideModule();
    EXPECT_EQ(kClearLibraryNotLoaded, Run());
    // An empty log shows that no copy of the module was loaded from elsewhere, because loading
    // alone would add a "load" entry.
    EXPECT_THAT(token.CallLog(), IsEmpty());
}

TEST_F(ClearExpiredCertsTest, ModuleInTheWorkingFolderIsNotLoaded) {
    token.Write(TokenWith({}));
    token.HideModule();
    const std::string planted = token.Folder() + "\\AETPKSS1.dll";
    // Without the copy in place the test would pass and prove nothing, so a failed copy ends it
    // here.
    ASSERT_TRUE(CopyFileA((SoftTokenModuleFolder() + "\\AETPKSS1.dll").c_str(), planted.c_str(), FALSE));
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(token.Folder().c_str());
    const int result = Run();
    // The current directory belongs to the whole process, so it is restored before the checks and
    // before the token's folder is cleaned up. Windows does not remove a folder that is a
    // process's current directory.
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(kClearLibraryNotLoaded, result);
    EXPECT_THAT(token.CallLog(), IsEmpty());
}

TEST_F(ClearExpiredCertsTest, ModuleWithoutEntryPointGivesTheSystemError) {
    token.Write(TokenWith({}));
    token.HideModule();
    // Large enough for the longest value that Windows allows for an environment variable, with its
    // terminator.
    char path[32768];
    GetEnvironmentVariableA("PATH", path, sizeof path);
    // The folder goes in front of the existing PATH, so the library without the entry point is the
    // first match there once the usual module is hidden.
    SetEnvironmentVariableA("PATH", (ProgramFolder() + "\\noentry;" + path).c_str());
    // The system error is returned as it is, 127, without the 1000 added to module errors.
    EXPECT_EQ(static_cast<int>(ERROR_PROC_NOT_FOUND), Run());
}

}  // namespace
