// One clean-up run on one token, in the steps that the front ends put together: bind the
// module, choose a slot, open a session, log in, read every object and decide (the plan),
// then carry the plan out. Every step returns 0 or a ClearResult; after a failure the run
// is over. Whatever the run took is given back in the order plan, session, module, prompt
// when it ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "token/AttributeBatch.h"
#include "token/ClearResult.h"
#include "token/CryptokiModule.h"
#include "token/NothrowArray.h"
#include "token/TokenObjectEntry.h"
#include "token/TokenPlatform.h"

// Every object read, in search order, with its decision and the reason for it.
using CleanUpPlan = NothrowArray<TokenObjectEntry>;

// Told of each destroy as it is made.
class DestroyObserver {
public:
    virtual ~DestroyObserver() = default;
    virtual void Destroyed(const TokenObjectEntry& entry, CK_RV rv) = 0;
    // A certificate that was to go stays, untried: `stayed`, an object it claims, did not go.
    virtual void HeldBack(const TokenObjectEntry& certificate, const TokenObjectEntry& stayed) = 0;
};

// The order of the destroys. The Windows tool's is the plan's. velkor-clean destroys every
// other object before the certificates, and a certificate only once every object it claims
// has gone: a failed destroy then leaves a key with the certificate that explains it, which
// the next run decides again, instead of a key that no certificate claims and that the
// cautious rule keeps for good.
enum class DestroyOrder { kPlan, kCertificatesLast };

class CleanUpRun {
public:
    explicit CleanUpRun(TokenPlatform& platform) : platform_(platform), module_(platform) {}
    CleanUpRun(const CleanUpRun&) = delete;
    CleanUpRun& operator=(const CleanUpRun&) = delete;

    // "AETPKSS1.dll" through the platform, initialised.
    int LoadModule() { return module_.Load(failure_); }
    // The module's function list, for a front end's own questions; only while loaded.
    CK_FUNCTION_LIST& Module() { return module_.Functions(); }
    // The last slot, in list order, whose token answers; unrecognised tokens are skipped.
    int ChooseLastUsableSlot(CK_SLOT_ID& chosen);
    // A session on `slot`, read-write unless only the plan is wanted, and the PIN prompt for it.
    int OpenSession(CK_SLOT_ID slot, bool readWrite = true);
    // The open session, for a front end's own questions about the objects.
    CK_SESSION_HANDLE Session() const { return session_.handle; }
    // A new session on the same slot in place of the open one, opened before the old one
    // closes so that the login lasts: some modules show a change only to a later session.
    int RenewSession();
    // Whether the session's user is logged in already (a middleware may keep the login).
    bool UserLoggedIn();
    // The PIN prompt, then C_Login. A wrong or locked PIN is told in the platform's message,
    // with nothing held any more. With `protectedPath` the token takes the PIN itself (a PIN
    // pad): no prompt, no PIN. With `flagsAfterFailure`, a login that fails reads the token's
    // flags again before anything is given back, since a wrong PIN may have locked it; they
    // stay as they were when the token does not answer.
    int LogIn(bool protectedPath = false, CK_FLAGS* flagsAfterFailure = nullptr);
    // LogIn, unless the session is logged in already.
    int LogInIfNeeded(bool protectedPath = false) { return UserLoggedIn() ? kClearSuccess : LogIn(protectedPath); }
    // Reads every object the search gives (with the cautious rule, or compared with it, also
    // every object that a search for each class gives: some modules leave objects out of the
    // search for every object) and decides each by the dialog's rule; with the
    // cautious rule, each "destroy" that it cannot prove spent then turns into "keep", with
    // its reason, never the other way. With `compareRules`, every entry also carries the other
    // rule's decision (bDialogDestroy, bCautiousDestroy), each certificate's kind being read
    // under either rule. Nothing is destroyed yet: a failure up to here leaves the token as it was.
    int BuildPlan(PlanRule rule = PlanRule::kDialog, bool compareRules = false);
    // velkor-clean's reading (token/OneCallReading.cpp): each object in one C_GetAttributeValue
    // of kPlanAndSavedAttributes (of kPlanAttributes once the module could not answer that),
    // kept for the front end's own questions. Without it, the plan reads as the Windows tool
    // always has, call for call. Set before BuildPlan.
    void ReadEachObjectInOneCall();
    // What that one call read of the plan's object `index`; null without it.
    const ObjectAttributes* ObjectRead(std::size_t index) const {
        return index < reads_.Size() ? &reads_[index] : nullptr;
    }
    const CleanUpPlan& Plan() const { return plan_; }
    // The time the cautious rule judged by, in ticks; 0 when no plan compared the rules or
    // used the cautious one.
    std::uint64_t PlanTime() const { return planTime_; }
    std::size_t ObjectsToDestroy() const;
    // Whether the plan's object `index` goes: a saved plan's decision, or the user's
    // (velkor-clean --also-destroy), in place of the rule's.
    void Decide(std::size_t index, bool destroy) { plan_[index].bDestroy = destroy; }
    // Destroys every object that the plan marks, in `order`; a destroy that fails does not
    // stop the others.
    void CarryOut(DestroyObserver* observer = nullptr, DestroyOrder order = DestroyOrder::kPlan);

    // The Cryptoki call that ended the run, if one did.
    const FailedCall& Failure() const { return failure_; }
    // The plan index of the object whose reading ended BuildPlan (a certificate that does not
    // decode, say); kNoCertificate when none did.
    std::size_t FailedObject() const { return failedObject_; }
    // The first class whose search gave objects that the search for every object left out
    // (kClassUnreadable: none), and how many such objects the plan holds.
    CK_OBJECT_CLASS HiddenClass() const { return hiddenClass_; }
    std::size_t HiddenObjects() const { return hiddenObjects_; }
    // Whether the plan's search for every object was followed by one for each class: a later
    // search of the same token must do the same to see the plan's objects.
    bool SearchesEachClass() const { return ReadsForTheCautiousRule(); }

private:
    using Buffer = std::unique_ptr<unsigned char[]>;
    int Failed(const char* function, CK_RV rv);
    CK_RV CallLogin(bool protectedPath);
    void ReadTokenFlags(CK_FLAGS& flags);
    int EndWithMessage(int result, const char* message);
    int FindAllObjects();
    int ReadObject(TokenObjectEntry& entry);
    int ReadClassAndId(TokenObjectEntry& entry);
    bool ReadsAsClass(const TokenObjectEntry& entry, CK_OBJECT_CLASS objectClass);
    int ReadCertificate(TokenObjectEntry& entry);
    bool KeptAsNotX509(TokenObjectEntry& entry);
    int DecodeCertificate(TokenObjectEntry& entry, const unsigned char* der, CK_ULONG length, CK_ULONG category);
    int ReadKeyPublicParts(TokenObjectEntry& entry);
    // The one-call reading, in token/OneCallReading.cpp.
    int ReadObjectInOneCall(TokenObjectEntry& entry);
    int ClassAndIdFromRead(TokenObjectEntry& entry, ObjectAttributes& read);
    int KeyPublicPartsFromRead(TokenObjectEntry& entry, const ObjectAttributes& read);
    int CertificateFromRead(TokenObjectEntry& entry, const ObjectAttributes& read);
    // Certificates' kinds and public keys and keys' public parts are read only when the
    // cautious rule decides, or is compared: the dialog's rule makes the Windows tool's calls.
    bool ReadsForTheCautiousRule() const { return rule_ == PlanRule::kCautious || compareRules_; }
    int ReadCertificateKind(CK_OBJECT_HANDLE object, CK_ULONG& type, CK_ULONG& category);
    int ReadAttributeValue(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::unique_ptr<unsigned char[]>& value,
                           CK_ULONG& length);
    void MarkOlderOfSameNameKey(std::size_t justRead);
    void NameTheNewestOfEachKey();
    void KeepClaimedObjects();
    void ExplainTheRest();
    int RecordCautiousDecisions();
    void Destroy(TokenObjectEntry& entry, DestroyObserver* observer);
    const TokenObjectEntry* ClaimedObjectThatStayed(const TokenObjectEntry& certificate) const;

    // The session the run holds; closed with the run at the latest.
    class OwnedSession {
    public:
        ~OwnedSession() { Close(); }
        CK_RV Open(CK_FUNCTION_LIST& functions, CK_SLOT_ID slot, bool readWrite);
        void Close();
        void Swap(OwnedSession& other) {
            std::swap(handle, other.handle);
            std::swap(functions_, other.functions_);
        }
        CK_SESSION_HANDLE handle = 0;

    private:
        CK_FUNCTION_LIST* functions_ = nullptr;
    };

    TokenPlatform& platform_;
    PlanRule rule_ = PlanRule::kDialog;
    bool compareRules_ = false;
    // Set by ReadEachObjectInOneCall, and only there: a program that never asks for the one-call
    // reading links none of it.
    int (CleanUpRun::*readInOneCall_)(TokenObjectEntry& entry) = nullptr;
    bool narrowReads_ = false;
    std::uint64_t planTime_ = 0;
    FailedCall failure_;
    std::size_t failedObject_ = kNoCertificate;
    CK_OBJECT_CLASS hiddenClass_ = kClassUnreadable;
    std::size_t hiddenObjects_ = 0;
    CK_SLOT_ID slot_ = 0;  // the open session's
    bool readWrite_ = true;
    // Members go in reverse order: the plan first, then the session, then the module,
    // and the prompt last, after any message.
    std::unique_ptr<PinPrompt> prompt_;
    CryptokiModule module_;
    OwnedSession session_;
    CleanUpPlan plan_;
    NothrowArray<ObjectAttributes> reads_;  // with the one-call reading, one for each of plan_
};
