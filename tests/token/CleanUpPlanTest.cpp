// The plan that a clean-up run builds before it destroys anything: each object's decision
// with its reason and the certificate the reason names; then the plan carried out, with
// every destroy told to the caller; and the Cryptoki call named when one ends the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CertBuilder.h"
#include "tests/support/ScriptedPlatform.h"
#include "tests/support/SoftToken.h"
#include "token/CleanUpRun.h"

using namespace testsupport;
using ::testing::ElementsAre;

namespace {

// Two end dates, 2025 and 2030, both as two-digit-year times. Their order decides which of a
// holder's certificates is the newest.
const char kOlder[] = "251231235959Z";
const char kNewer[] = "301231235959Z";
// A key and a certificate belong together when they carry the same identifier, so sharing or not
// sharing one of these sets up the claims in each test.
const std::vector<unsigned char> kIdA = {0xA1}, kIdB = {0xB2}, kIdC = {0xC3}, kIdD = {0xD4};

// The certificate is a position in the plan, counted from zero, and not a handle. In the first
// test, handle 1 names certificate 2, which is the third entry, handle 3.
struct Decided {
    CK_OBJECT_HANDLE handle;
    bool destroy;
    PlanReason reason;
    std::size_t certificate;
    // ElementsAre compares entries with this, so a right decision with a wrong reason or
    // certificate still fails.
    bool operator==(const Decided& other) const {
        return handle == other.handle && destroy == other.destroy && reason == other.reason &&
               certificate == other.certificate;
    }
};

void PrintTo(const Decided& d, std::ostream* out) {
    *out << "{handle " << d.handle << (d.destroy ? ", destroy" : ", keep") << ", reason "
         << static_cast<int>(d.reason) << ", certificate ";
    // Prints "none" for kNoCertificate, so that a failure does not show the marker as if it were a
    // position.
    if (d.certificate == kNoCertificate) *out << "none}";
    else *out << d.certificate << "}";
}

// Keeps the plan's order, which the tests compare too, and leaves out the entry fields that they
// do not check here.
std::vector<Decided> DecisionsOf(const CleanUpPlan& plan) {
    std::vector<Decided> decided;
    for (const TokenObjectEntry& entry : plan) {
        decided.push_back({entry.hObject, entry.bDestroy, entry.eReason, entry.nCertificate});
    }
    return decided;
}

// Records each destroy as the run tells it, and each certificate held back with the object
// that stayed.
struct DestroyLog : DestroyObserver {
    void Destroyed(const TokenObjectEntry& entry, CK_RV rv) override { destroyed.push_back({entry.hObject, rv}); }
    void HeldBack(const TokenObjectEntry& certificate, const TokenObjectEntry& stayed) override {
        heldBack.push_back({certificate.hObject, stayed.hObject});
    }
    std::vector<std::pair<CK_OBJECT_HANDLE, CK_RV>> destroyed;
    std::vector<std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE>> heldBack;
};

class CleanUpPlanTest : public ::testing::Test {
protected:
    // Runs before each test. The script holds a single prompt, confirmed with a PIN, which is
    // enough for one login; a test still has to write its own token file before it starts a run.
    void SetUp() override {
        platform.callLogPath = token.LogPath();
        platform.Script({{true, "12345678"}});
    }

    // Every kind of decision: two generations of one holder, a renewal on the same key
    // pair, a data object, an object whose class cannot be read and an unclaimed key.
    testtoken::TokenFile EveryReason() const {
        // Starts as a private key with an identifier that no certificate here has. With its class
        // it would be as unclaimed as handle 9, which is destroyed; without it the object counts
        // as unreadable and stays.
        testtoken::Object noClass = KeyObject(8, CKO_PRIVATE_KEY, kIdD);
        noClass.objectClass.reset();
        // With an identifier: a data object without one reads as unreadable.
        testtoken::Object data = DataObject(7);
        data.id = kIdD;
        testtoken::TokenFile file;
        file.slots.push_back(UsableSlot());
        // Handles 5 and 6 share an identifier, as when a certificate is renewed on its old key
        // pair. Handles 1 and 3 have different ones, so the older key there loses its only claim
        // when certificate 1 goes.
        file.objects = {Certificate(1, "Alpha Tester", kOlder, kIdA), KeyObject(2, CKO_PRIVATE_KEY, kIdA),
                        Certificate(3, "Alpha Tester", kNewer, kIdB), KeyObject(4, CKO_PRIVATE_KEY, kIdB),
                        Certificate(5, "Beta Holder", kOlder, kIdC),  Certificate(6, "Beta Holder", kNewer, kIdC),
                        data,                                         noClass,
                        KeyObject(9, CKO_PUBLIC_KEY, kIdD)};
        return file;
    }

    // Up to the plan, as the Windows tool goes.
    int Plan(CleanUpRun& run, PlanRule rule = PlanRule::kDialog, bool compareRules = false) {
        int result = run.LoadModule();
        CK_SLOT_ID slot = 0;
        if (result == kClearSuccess) result = run.ChooseLastUsableSlot(slot);
        if (result == kClearSuccess) result = run.OpenSession(slot);
        if (result == kClearSuccess) result = run.LogInIfNeeded();
        if (result == kClearSuccess) result = run.BuildPlan(rule, compareRules);
        return result;
    }

    // Declared before the platform, so it is built first and destroyed last; SetUp takes the
    // platform's log path from it.
    SoftToken token;
    ScriptedPlatform platform;
};

TEST_F(CleanUpPlanTest, EachObjectHasItsDecisionAndReasonBeforeAnythingIsDestroyed) {
    token.Write(EveryReason());
    CleanUpRun run(platform);
    ASSERT_EQ(kClearSuccess, Plan(run));

    EXPECT_THAT(DecisionsOf(run.Plan()),
                ElementsAre(Decided{1, true, PlanReason::kSupersededBy, 2},
                            Decided{2, true, PlanReason::kWithCertificate, 0},
                            Decided{3, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{4, false, PlanReason::kClaimedByCertificate, 2},
                            Decided{5, false, PlanReason::kSharesKey, 5},
                            Decided{6, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{7, false, PlanReason::kDataObject, kNoCertificate},
                            Decided{8, false, PlanReason::kUnreadable, kNoCertificate},
                            Decided{9, true, PlanReason::kUnclaimed, kNoCertificate}));
    EXPECT_EQ(3u, run.ObjectsToDestroy());
    EXPECT_EQ(9u, token.RemainingHandles().size()) << "the plan alone destroyed something";
}

TEST_F(CleanUpPlanTest, CarryingOutDestroysTheMarkedObjectsAndTellsEachResult) {
    testtoken::TokenFile file = EveryReason();
    testtoken::Fault fault;
    fault.call = "C_DestroyObject";
    fault.skip = 1;
    fault.times = 1;
    fault.rv = CKR_OBJECT_HANDLE_INVALID;
    file.faults = {fault};
    token.Write(file);
    CleanUpRun run(platform);
    ASSERT_EQ(kClearSuccess, Plan(run));
    DestroyLog log;

    run.CarryOut(&log);

    EXPECT_THAT(log.destroyed, ElementsAre(std::make_pair(1UL, CKR_OK), std::make_pair(2UL, CKR_OBJECT_HANDLE_INVALID),
                                           std::make_pair(9UL, CKR_OK)));
    EXPECT_TRUE(log.heldBack.empty());
    EXPECT_THAT(token.RemainingHandles(), ElementsAre(2, 3, 4, 5, 6, 7, 8));
}

// velkor-clean's order: the keys first, then a certificate only once the objects it claims
// are gone. A key whose destroy fails keeps its certificate on the token, so that the next
// run finds the two together and decides them again.
TEST_F(CleanUpPlanTest, WithCertificatesLastAFailedKeyDestroyLeavesItsCertificate) {
    const struct {
        const char* name;
        unsigned long skip;  // destroys that pass before the one that fails
        std::vector<std::pair<CK_OBJECT_HANDLE, CK_RV>> destroyed;
        std::vector<std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE>> heldBack;
        std::vector<CK_OBJECT_HANDLE> remaining;
    } cases[] = {
        {"the certificate's key fails",
         0,
         {{2, CKR_DEVICE_ERROR}, {9, CKR_OK}},
         {{1, 2}},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"a key no certificate claims fails",
         1,
         {{2, CKR_OK}, {9, CKR_DEVICE_ERROR}, {1, CKR_OK}},
         {},
         {3, 4, 5, 6, 7, 8, 9}},
        {"the certificate itself fails", 2, {{2, CKR_OK}, {9, CKR_OK}, {1, CKR_DEVICE_ERROR}}, {}, {1, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testtoken::TokenFile file = EveryReason();
        file.faults = {testtoken::Fault{"C_DestroyObject", c.skip, 1, CKR_DEVICE_ERROR}};
        token.Write(file);
        platform.Script({{true, "12345678"}});
        CleanUpRun run(platform);
        ASSERT_EQ(kClearSuccess, Plan(run));
        DestroyLog log;

        run.CarryOut(&log, DestroyOrder::kCertificatesLast);

        EXPECT_EQ(c.destroyed, log.destroyed);
        EXPECT_EQ(c.heldBack, log.heldBack);
        EXPECT_EQ(c.remaining, token.RemainingHandles());
    }
}

// A certificate object of `holder` as `fields` make it; its subject under C=CN, O=Orvan Bank.
testtoken::Object CertificateObject(CK_OBJECT_HANDLE handle, const std::string& holder, CertificateFields fields,
                                    const std::vector<unsigned char>& id) {
    // Takes the attributes from Certificate, then replaces the value with a fully encoded
    // certificate, which the cautious rule needs for its key usage and other extensions. A subject
    // set by the caller is overwritten. `fields` is a copy, so one set of fields can serve several
    // objects.
    testtoken::Object object = Certificate(handle, holder, fields.notAfter, id);
    fields.subject = Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}, {"2.5.4.3", holder}});
    // The handle serves as serial number, so that two certificates made from the same fields still
    // differ.
    fields.serial = static_cast<unsigned>(handle);
    object.value = BuildCertificate(fields);
    return object;
}

// The key usage names signing purposes only, so that the possibility of decryption does not hold
// these certificates back. An empty list leaves the extended key usage out altogether instead of
// adding an empty one.
CertificateFields Signing(const std::string& notAfter, std::vector<std::string> extendedKeyUsage = {}) {
    CertificateFields fields;
    fields.notAfter = notAfter;
    fields.keyUsage = KeyUsageExtension{kKeyUsageDigitalSignature | kKeyUsageNonRepudiation, true};
    if (!extendedKeyUsage.empty()) fields.extendedKeyUsage = std::move(extendedKeyUsage);
    return fields;
}

// The cautious rule, as velkor-clean runs it, over the certificates that CryptoAPI reads: a
// certificate goes only with a proven successor; what cannot be shown spent stays, with its
// reason and the certificate it names.
// One token with every case of the cautious rule. The dialog's rule ends its run on values
// that do not decode: `decodableOnly` leaves those out, and has instead an object of another
// certificate type whose value an X.509 reading takes.
testtoken::TokenFile EveryCautiousCase(bool decodableOnly = false) {
    CertificateFields notYetValid = Signing("20991231235959Z");
    notYetValid.notBefore = "20990101000000Z";
    CertificateFields oldAuthority = Signing(kOlder);
    oldAuthority.authority = true;
    CertificateFields newAuthority = Signing(kNewer);
    newAuthority.authority = true;
    CertificateFields encryption;
    encryption.notAfter = kOlder;
    encryption.keyUsage = KeyUsageExtension{kKeyUsageKeyEncipherment, true};
    CertificateFields newEncryption = encryption;
    newEncryption.notAfter = kNewer;
    testtoken::Object byCategory = CertificateObject(17, "Root CA", Signing(kOlder), {0x17});
    byCategory.certificateCategory = CK_CERTIFICATE_CATEGORY_AUTHORITY;
    testtoken::Object wtls = KeyObject(20, CKO_CERTIFICATE, {0x20});
    wtls.certificateType = 1;
    wtls.value = std::vector<unsigned char>{0x30, 0x03, 0x02, 0x01, 0x05};
    testtoken::Object empty = KeyObject(21, CKO_CERTIFICATE, {0x21});
    empty.value = std::vector<unsigned char>{};

    testtoken::TokenFile file;
    file.slots.push_back(UsableSlot());
    file.objects = {
        // Renewed, the new one's key on the token: the old one and its key go.
        CertificateObject(1, "Alpha Tester", Signing(kOlder), kIdA), KeyObject(2, CKO_PRIVATE_KEY, kIdA),
        CertificateObject(3, "Alpha Tester", Signing(kNewer), kIdB), KeyObject(4, CKO_PRIVATE_KEY, kIdB),
        // The new one's key is missing.
        CertificateObject(5, "Beta Tester", Signing(kOlder), kIdC), KeyObject(6, CKO_PRIVATE_KEY, kIdC),
        CertificateObject(7, "Beta Tester", Signing(kNewer), kIdD),
        // The new one is valid only from 2099.
        CertificateObject(8, "Gamma Tester", Signing(kOlder), {0x08}), KeyObject(9, CKO_PRIVATE_KEY, {0x08}),
        CertificateObject(10, "Gamma Tester", notYetValid, {0x10}), KeyObject(11, CKO_PRIVATE_KEY, {0x10}),
        // Another job.
        CertificateObject(12, "Delta Tester", Signing(kOlder, {"1.3.6.1.5.5.7.3.2"}), {0x12}),
        CertificateObject(13, "Delta Tester", Signing(kNewer, {"1.3.6.1.5.5.7.3.4"}), {0x13}),
        KeyObject(14, CKO_PRIVATE_KEY, {0x13}),
        // Certification authorities, by their basic constraints and by the token's category.
        CertificateObject(15, "Bank CA", oldAuthority, {0x15}), CertificateObject(16, "Bank CA", newAuthority, {0x16}),
        byCategory, CertificateObject(18, "Root CA", Signing(kNewer), {0x18}),
        // A key with an empty ID: no certificate claims it.
        KeyObject(19, CKO_PRIVATE_KEY, {}),
        // Not an X.509 certificate, and one without a value: both stay as they are.
        wtls, empty,
        // May decrypt, though its successor is proven.
        CertificateObject(22, "Epsilon Tester", encryption, {0x22}),
        CertificateObject(23, "Epsilon Tester", newEncryption, {0x23}), KeyObject(24, CKO_PRIVATE_KEY, {0x23}),
        // A wrapping key and a middleware's container record under the ID of the first
        // certificate that goes: no part of its key pair.
        KeyObject(28, CKO_SECRET_KEY, kIdA), KeyObject(29, CKO_VENDOR_DEFINED | 1, kIdA),
    };
    if (decodableOnly) {
        file.objects.erase(file.objects.begin() + 19, file.objects.begin() + 21);
        testtoken::Object otherType = CertificateObject(25, "Zeta Tester", Signing(kOlder), {0x25});
        otherType.certificateType = 1;
        file.objects.push_back(otherType);
        file.objects.push_back(CertificateObject(26, "Zeta Tester", Signing(kNewer), {0x26}));
        file.objects.push_back(KeyObject(27, CKO_PRIVATE_KEY, {0x26}));
    }
    return file;
}

TEST_F(CleanUpPlanTest, TheCautiousRuleDestroysOnlyWhatAProvenSuccessorTakesOver) {
    token.Write(EveryCautiousCase());
    CleanUpRun run(platform);
    ASSERT_EQ(kClearSuccess, Plan(run, PlanRule::kCautious));

    EXPECT_THAT(DecisionsOf(run.Plan()),
                ElementsAre(Decided{1, true, PlanReason::kSupersededBy, 2},
                            Decided{2, true, PlanReason::kWithCertificate, 0},
                            Decided{3, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{4, false, PlanReason::kClaimedByCertificate, 2},
                            Decided{5, false, PlanReason::kSuccessorKeyMissing, 6},
                            Decided{6, false, PlanReason::kClaimedByCertificate, 4},
                            Decided{7, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{8, false, PlanReason::kSuccessorNotInForce, 9},
                            Decided{9, false, PlanReason::kClaimedByCertificate, 7},
                            Decided{10, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{11, false, PlanReason::kClaimedByCertificate, 9},
                            Decided{12, false, PlanReason::kNoSuccessor, kNoCertificate},
                            Decided{13, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{14, false, PlanReason::kClaimedByCertificate, 12},
                            Decided{15, false, PlanReason::kAuthority, kNoCertificate},
                            Decided{16, false, PlanReason::kAuthority, kNoCertificate},
                            Decided{17, false, PlanReason::kAuthority, kNoCertificate},
                            Decided{18, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{19, false, PlanReason::kNoCertificateClaims, kNoCertificate},
                            Decided{20, false, PlanReason::kNotX509, kNoCertificate},
                            Decided{21, false, PlanReason::kEmptyValue, kNoCertificate},
                            Decided{22, false, PlanReason::kCanDecrypt, 22},
                            Decided{23, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{24, false, PlanReason::kClaimedByCertificate, 22},
                            Decided{28, false, PlanReason::kNotKeyPair, 0},
                            Decided{29, false, PlanReason::kNotKeyPair, 0}));
    for (const TokenObjectEntry& entry : run.Plan()) EXPECT_TRUE(entry.bDialogDestroy || !entry.bDestroy);
    EXPECT_TRUE(run.Plan()[24].bDialogDestroy && run.Plan()[25].bDialogDestroy);
    EXPECT_EQ(2u, run.ObjectsToDestroy());
}

// velkor-clean shows where the other rule decides otherwise: a plan by either rule, compared,
// carries both rules' decisions, and its own rule's decisions and reasons are those of a plan
// by that rule alone.
TEST_F(CleanUpPlanTest, AComparedPlanCarriesTheOtherRulesDecisionAndChangesNoneOfItsOwn) {
    token.Write(EveryCautiousCase(true));
    platform.Script({{true, "12345678"}, {true, "12345678"}, {true, "12345678"}, {true, "12345678"}});
    std::vector<Decided> alone[2];
    std::vector<bool> destroys[2];
    const PlanRule rules[2] = {PlanRule::kDialog, PlanRule::kCautious};
    for (int k = 0; k < 2; ++k) {
        CleanUpRun run(platform);
        ASSERT_EQ(kClearSuccess, Plan(run, rules[k]));
        alone[k] = DecisionsOf(run.Plan());
        for (const TokenObjectEntry& entry : run.Plan()) destroys[k].push_back(entry.bDestroy);
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "dialog" : "cautious");
        CleanUpRun run(platform);
        ASSERT_EQ(kClearSuccess, Plan(run, rules[k], true));
        EXPECT_EQ(alone[k], DecisionsOf(run.Plan()));
        std::vector<bool> dialog, cautious;
        for (const TokenObjectEntry& entry : run.Plan()) {
            dialog.push_back(entry.bDialogDestroy);
            cautious.push_back(entry.bCautiousDestroy);
        }
        // The cautious rule reads no value of a certificate of another type, so the dialog's
        // decision on one is only known in a dialog plan.
        if (rules[k] == PlanRule::kDialog) {
            EXPECT_EQ(destroys[0], dialog);
        }
        EXPECT_EQ(destroys[1], cautious);
        EXPECT_NE(0u, run.PlanTime());
    }
}

// The call that ended the run, for a front end to name.
struct FailureCase {
    // The same text selects the call to fail, is compared with the name that the run reports and
    // ends the test's name.
    const char* call;
    CK_RV rv;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.call; }

// Takes the token, the platform and Plan() from the other fixture. WithParamInterface adds only
// the parameter, because that fixture is already a Test; TestWithParam would bring in a second
// Test base.
class FailedCallTest : public CleanUpPlanTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedCallTest, NamesTheCallThatEndedTheRun) {
    testtoken::TokenFile file = EveryReason();
    testtoken::Fault fault;
    fault.call = GetParam().call;
    fault.rv = GetParam().rv;
    file.faults = {fault};
    token.Write(file);
    CleanUpRun run(platform);

    // Only inequality is checked, since the run's own result code may differ from one call to
    // another; the exact Cryptoki value is compared below.
    EXPECT_NE(kClearSuccess, Plan(run));

    // Must be an ASSERT: the next line compares a string with this pointer, which is undefined for
    // null.
    ASSERT_NE(nullptr, run.Failure().function);
    EXPECT_EQ(std::string(GetParam().call), run.Failure().function);
    // The run must hand on the value that the call returned, unchanged, beside its own result
    // code.
    EXPECT_EQ(GetParam().rv, run.Failure().rv);
}

// Covers calls from loading the module to reading attributes. C_Initialize is given
// CKR_CRYPTOKI_ALREADY_INITIALIZED, which some programs accept as success; here it must end the
// run like the other errors.
INSTANTIATE_TEST_SUITE_P(Calls, FailedCallTest,
                         ::testing::Values(FailureCase{"C_GetFunctionList", CKR_HOST_MEMORY},
                                           FailureCase{"C_Initialize", CKR_CRYPTOKI_ALREADY_INITIALIZED},
                                           FailureCase{"C_GetSlotList", CKR_HOST_MEMORY},
                                           FailureCase{"C_GetTokenInfo", CKR_DEVICE_ERROR},
                                           FailureCase{"C_OpenSession", CKR_TOKEN_NOT_PRESENT},
                                           FailureCase{"C_Login", CKR_PIN_INCORRECT},
                                           FailureCase{"C_FindObjectsInit", CKR_OPERATION_ACTIVE},
                                           FailureCase{"C_FindObjects", CKR_FUNCTION_FAILED},
                                           FailureCase{"C_FindObjectsFinal", CKR_SESSION_CLOSED},
                                           FailureCase{"C_GetAttributeValue", CKR_DEVICE_REMOVED}),
                         [](const auto& info) { return std::string(info.param.call); });

}  // namespace
