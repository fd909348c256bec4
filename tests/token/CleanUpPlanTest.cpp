// The plan that a clean-up run builds before it destroys anything: each object's decision
// with its reason and the certificate the reason names; then the plan carried out, with
// every destroy told to the caller; and the Cryptoki call named when one ends the run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/CertBuilder.h"
#include "tests/support/ScriptedPlatform.h"
#include "tests/support/SoftToken.h"
#include "token/CleanUpRun.h"

using namespace testsupport;
using ::testing::ElementsAre;

namespace {

const char kOlder[] = "251231235959Z";
const char kNewer[] = "301231235959Z";
const std::vector<unsigned char> kIdA = {0xA1}, kIdB = {0xB2}, kIdC = {0xC3}, kIdD = {0xD4};

struct Decided {
    CK_OBJECT_HANDLE handle;
    bool destroy;
    PlanReason reason;
    std::size_t certificate;
    bool operator==(const Decided& other) const {
        return handle == other.handle && destroy == other.destroy && reason == other.reason &&
               certificate == other.certificate;
    }
};

void PrintTo(const Decided& d, std::ostream* out) {
    *out << "{handle " << d.handle << (d.destroy ? ", destroy" : ", keep") << ", reason "
         << static_cast<int>(d.reason) << ", certificate ";
    if (d.certificate == kNoCertificate) *out << "none}";
    else *out << d.certificate << "}";
}

std::vector<Decided> DecisionsOf(const CleanUpPlan& plan) {
    std::vector<Decided> decided;
    for (const TokenObjectEntry& entry : plan) {
        decided.push_back({entry.hObject, entry.bDestroy, entry.eReason, entry.nCertificate});
    }
    return decided;
}

// Records each destroy as the run tells it.
struct DestroyLog : DestroyObserver {
    void Destroyed(const TokenObjectEntry& entry, CK_RV rv) override { destroyed.push_back({entry.hObject, rv}); }
    std::vector<std::pair<CK_OBJECT_HANDLE, CK_RV>> destroyed;
};

class CleanUpPlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform.callLogPath = token.LogPath();
        platform.Script({{true, "12345678"}});
    }

    // Every kind of decision: two generations of one holder, a renewal on the same key
    // pair, a data object, an object whose class cannot be read and an unclaimed key.
    testtoken::TokenFile EveryReason() const {
        testtoken::Object noClass = KeyObject(8, CKO_PRIVATE_KEY, kIdD);
        noClass.objectClass.reset();
        // With an identifier: a data object without one reads as unreadable.
        testtoken::Object data = DataObject(7);
        data.id = kIdD;
        testtoken::TokenFile file;
        file.slots.push_back(UsableSlot());
        file.objects = {Certificate(1, "Alpha Tester", kOlder, kIdA), KeyObject(2, CKO_PRIVATE_KEY, kIdA),
                        Certificate(3, "Alpha Tester", kNewer, kIdB), KeyObject(4, CKO_PRIVATE_KEY, kIdB),
                        Certificate(5, "Beta Holder", kOlder, kIdC),  Certificate(6, "Beta Holder", kNewer, kIdC),
                        data,                                         noClass,
                        KeyObject(9, CKO_PUBLIC_KEY, kIdD)};
        return file;
    }

    // Up to the plan, as the Windows tool goes.
    int Plan(CleanUpRun& run) {
        int result = run.LoadModule();
        CK_SLOT_ID slot = 0;
        if (result == kClearSuccess) result = run.ChooseLastUsableSlot(slot);
        if (result == kClearSuccess) result = run.OpenSession(slot);
        if (result == kClearSuccess) result = run.LogInIfNeeded();
        if (result == kClearSuccess) result = run.BuildPlan();
        return result;
    }

    SoftToken token;
    ScriptedPlatform platform;
};

TEST_F(CleanUpPlanTest, EachObjectHasItsDecisionAndReasonBeforeAnythingIsDestroyed) {
    token.Write(EveryReason());
    CleanUpRun run(platform);
    ASSERT_EQ(kClearSuccess, Plan(run));

    EXPECT_THAT(DecisionsOf(run.Plan()),
                ElementsAre(Decided{1, true, PlanReason::kSupersededBy, 2},
                            Decided{2, true, PlanReason::kUnclaimed, kNoCertificate},
                            Decided{3, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{4, false, PlanReason::kClaimedByCertificate, 2},
                            Decided{5, false, PlanReason::kClaimedByCertificate, 5},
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
    EXPECT_THAT(token.RemainingHandles(), ElementsAre(2, 3, 4, 5, 6, 7, 8));
}

// A certificate with the given issuer's common name and key usage (none: no extension).
testtoken::Object IssuedCertificate(CK_OBJECT_HANDLE handle, const std::string& commonName, const std::string& notAfter,
                                    const std::vector<unsigned char>& id, const std::string& issuer,
                                    std::optional<unsigned> keyUsage) {
    testtoken::Object object = Certificate(handle, commonName, notAfter, id);
    CertificateFields fields;
    fields.subject = Subject({{"2.5.4.6", "CN"}, {"2.5.4.10", "Orvan Bank"}, {"2.5.4.3", commonName}});
    fields.issuer = Subject({{"2.5.4.6", "CN"}, {"2.5.4.3", issuer}});
    fields.notAfter = notAfter;
    fields.serial = static_cast<unsigned>(handle);
    if (keyUsage) fields.keyUsage = KeyUsageExtension{*keyUsage, true};
    object.value = BuildCertificate(fields);
    return object;
}

// The cautious rule over the dialog's plan, with the key usage and issuer that the
// platform reads from each certificate: what it cannot show spent stays, with its reason.
TEST_F(CleanUpPlanTest, TheCautiousRuleKeepsWhatTheCertificatesDoNotShowSpent) {
    const unsigned signing = kKeyUsageDigitalSignature | kKeyUsageNonRepudiation;
    const std::vector<unsigned char> kIdE = {0xE5}, kIdF = {0xF6};
    testtoken::TokenFile file;
    file.slots.push_back(UsableSlot());
    file.objects = {
        IssuedCertificate(1, "Alpha Tester", kOlder, kIdA, "Bank CA", signing),  // spent: signs only
        KeyObject(2, CKO_PRIVATE_KEY, kIdA),
        IssuedCertificate(3, "Alpha Tester", kNewer, kIdB, "Bank CA", signing),
        IssuedCertificate(4, "Alpha Tester", kOlder, kIdC, "Bank CA", kKeyUsageKeyEncipherment),
        KeyObject(5, CKO_PRIVATE_KEY, kIdC),
        IssuedCertificate(6, "Alpha Tester", kNewer, kIdD, "Bank CA", kKeyUsageKeyEncipherment),  // issued with #3
        IssuedCertificate(7, "Alpha Tester", kOlder, kIdE, "State CA", signing),  // another issuer's newest
        IssuedCertificate(8, "Alpha Tester", kOlder, kIdF, "Bank CA", std::nullopt),  // no extension: may decrypt
        KeyObject(9, CKO_PUBLIC_KEY, {0x99}),
        // Two holders: the name key ends at the comma, the common names do not.
        IssuedCertificate(10, "Wang, Lei", kOlder, {0x10}, "Bank CA", signing),
        IssuedCertificate(11, "Wang, Fang", kNewer, {0x11}, "Bank CA", signing),
    };
    token.Write(file);
    CleanUpRun run(platform);
    ASSERT_EQ(kClearSuccess, Plan(run));
    run.ApplyCautiousRule();

    EXPECT_THAT(DecisionsOf(run.Plan()),
                ElementsAre(Decided{1, true, PlanReason::kSupersededBy, 5},
                            Decided{2, true, PlanReason::kUnclaimed, kNoCertificate},
                            Decided{3, false, PlanReason::kIssuedWith, 5},
                            Decided{4, false, PlanReason::kCanDecrypt, 5},
                            Decided{5, false, PlanReason::kClaimedByCertificate, 3},
                            Decided{6, false, PlanReason::kNewestOfNameKey, kNoCertificate},
                            Decided{7, false, PlanReason::kNewestOfNameAndIssuer, kNoCertificate},
                            Decided{8, false, PlanReason::kCanDecrypt, 5},
                            Decided{9, false, PlanReason::kNoCertificateClaims, kNoCertificate},
                            Decided{10, false, PlanReason::kNewestOfNameAndIssuer, kNoCertificate},
                            Decided{11, false, PlanReason::kNewestOfNameKey, kNoCertificate}));
    for (const TokenObjectEntry& entry : run.Plan()) EXPECT_TRUE(entry.bDialogDestroy || !entry.bDestroy);
    EXPECT_EQ(2u, run.ObjectsToDestroy());
}

// The call that ended the run, for a front end to name.
struct FailureCase {
    const char* call;
    CK_RV rv;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.call; }

class FailedCallTest : public CleanUpPlanTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedCallTest, NamesTheCallThatEndedTheRun) {
    testtoken::TokenFile file = EveryReason();
    testtoken::Fault fault;
    fault.call = GetParam().call;
    fault.rv = GetParam().rv;
    file.faults = {fault};
    token.Write(file);
    CleanUpRun run(platform);

    EXPECT_NE(kClearSuccess, Plan(run));

    ASSERT_NE(nullptr, run.Failure().function);
    EXPECT_EQ(std::string(GetParam().call), run.Failure().function);
    EXPECT_EQ(GetParam().rv, run.Failure().rv);
}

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
