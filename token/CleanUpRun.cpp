#include "token/CleanUpRun.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "token/AttributeValue.h"
#include "token/CautiousRule.h"
#include "token/CertNameKey.h"
#include "token/DerReader.h"
#include "token/ObjectSearch.h"
#include "token/PublicKeyParts.h"

namespace {

constexpr CK_ULONG kMaxSlots = 10;

const char kPinIncorrectMessage[] = "\xc3\xdc\xc2\xeb\xb4\xed\xce\xf3!";  // 密码错误!
const char kPinLockedMessage[] = "\xc3\xdc\xc2\xeb\xcb\xf8\xb6\xa8!";     // 密码锁定!

// A key that lost characters to the code page may be another person's too: it names no one.
bool SameNameKey(const TokenObjectEntry& a, const TokenObjectEntry& b) {
    return IsDecodedCertificate(a) && IsDecodedCertificate(b) && !a.reading.nameKeyLossy &&
           !b.reading.nameKeyLossy && std::strcmp(a.pszNameKey.get(), b.pszNameKey.get()) == 0;
}


}  // namespace

CK_RV CleanUpRun::OwnedSession::Open(CK_FUNCTION_LIST& functions, CK_SLOT_ID slot, bool readWrite) {
    const CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
    CK_RV rv = functions.C_OpenSession(slot, flags, nullptr, nullptr, &handle);
    if (rv == CKR_OK) functions_ = &functions;
    return rv;
}

void CleanUpRun::OwnedSession::Close() {
    if (functions_ != nullptr) functions_->C_CloseSession(handle);
    functions_ = nullptr;
}

int CleanUpRun::Failed(const char* function, CK_RV rv) {
    failure_.function = function;
    failure_.rv = rv;
    return ResultOfFailedCall(rv);
}

int CleanUpRun::ChooseLastUsableSlot(CK_SLOT_ID& chosen) {
    CK_SLOT_ID slots[kMaxSlots];
    CK_ULONG count = kMaxSlots;
    CK_RV rv = Module().C_GetSlotList(CK_TRUE, slots, &count);
    if (rv != CKR_OK) return Failed("C_GetSlotList", rv);
    if (count > kMaxSlots) return kClearUnexplainedFailure;

    bool found = false;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO tokenInfo;
        rv = Module().C_GetTokenInfo(slots[i], &tokenInfo);
        if (rv == CKR_TOKEN_NOT_RECOGNIZED) continue;
        if (rv != CKR_OK) return Failed("C_GetTokenInfo", rv);
        chosen = slots[i];
        found = true;
    }
    return found ? kClearSuccess : kClearNoDevice;
}

int CleanUpRun::OpenSession(CK_SLOT_ID slot, bool readWrite) {
    const CK_RV rv = session_.Open(Module(), slot, readWrite);
    if (rv != CKR_OK) return Failed("C_OpenSession", rv);
    slot_ = slot;
    readWrite_ = readWrite;
    prompt_ = platform_.CreatePinPrompt();
    return prompt_ ? kClearSuccess : kClearOutOfMemory;
}

int CleanUpRun::RenewSession() {
    OwnedSession renewed;
    const CK_RV rv = renewed.Open(Module(), slot_, readWrite_);
    if (rv != CKR_OK) return Failed("C_OpenSession", rv);
    session_.Swap(renewed);
    return kClearSuccess;  // the old session closes here, the new one holding the login
}

bool CleanUpRun::UserLoggedIn() {
    // A failed query leaves the state at 0: not logged in.
    CK_SESSION_INFO info;
    std::memset(&info, 0, sizeof info);
    Module().C_GetSessionInfo(session_.handle, &info);
    return info.state == CKS_RW_USER_FUNCTIONS || info.state == CKS_RO_USER_FUNCTIONS;
}

int CleanUpRun::LogIn(bool protectedPath, CK_FLAGS* flagsAfterFailure) {
    if (!protectedPath && !prompt_->Confirm()) return kClearPinRejectedOrCancelled;
    CK_RV rv = CallLogin(protectedPath);
    if (rv == CKR_USER_ALREADY_LOGGED_IN) {
        Module().C_Logout(session_.handle);
        rv = CallLogin(protectedPath);
    }
    prompt_->WipePin();
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) return kClearSuccess;
    if (flagsAfterFailure != nullptr) ReadTokenFlags(*flagsAfterFailure);

    Failed("C_Login", rv);
    switch (rv) {
    case CKR_PIN_INCORRECT:
    case CKR_PIN_LEN_RANGE:
        return EndWithMessage(kClearPinRejectedOrCancelled, kPinIncorrectMessage);
    case CKR_PIN_LOCKED:
        return EndWithMessage(kClearPinLocked, kPinLockedMessage);
    default:
        return kClearLoginFailed;
    }
}

// A PIN pad takes the PIN itself: the login then carries none.
CK_RV CleanUpRun::CallLogin(bool protectedPath) {
    if (protectedPath) return Module().C_Login(session_.handle, CKU_USER, nullptr, 0);
    // Modules take the PIN through a non-const pointer but do not write to it.
    auto* pin = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(prompt_->PinBytes()));
    return Module().C_Login(session_.handle, CKU_USER, pin, prompt_->PinLength());
}

void CleanUpRun::ReadTokenFlags(CK_FLAGS& flags) {
    CK_TOKEN_INFO info;
    if (Module().C_GetTokenInfo(slot_, &info) == CKR_OK) flags = info.flags;
}

// No token resource is held while the user reads the message.
int CleanUpRun::EndWithMessage(int result, const char* message) {
    session_.Close();
    module_.Unload();
    platform_.ShowMessage(message);
    return result;
}

int CleanUpRun::BuildPlan(PlanRule rule, bool compareRules) {
    rule_ = rule;
    compareRules_ = compareRules;
    int result = FindAllObjects();
    if (result != kClearSuccess) return result;
    for (std::size_t k = 0; k < plan_.Size(); ++k) {
        result = ReadObject(plan_[k]);
        // An object that only its class's search gave, and that is not what it was found as:
        // the module's searches do not agree, and nothing it says can be trusted.
        const CK_OBJECT_CLASS hiddenAs = plan_[k].ulHiddenAs;
        if (hiddenAs != kClassUnreadable && (result != kClearSuccess || !ReadsAsClass(plan_[k], hiddenAs))) {
            hiddenClass_ = hiddenAs;
            result = kClearHiddenObjectUnreadable;
        }
        if (result != kClearSuccess) {
            failedObject_ = k;
            return result;
        }
        if (IsDecodedCertificate(plan_[k])) MarkOlderOfSameNameKey(k);
    }
    NameTheNewestOfEachKey();
    KeepClaimedObjects();
    ExplainTheRest();
    for (TokenObjectEntry& entry : plan_) entry.bDialogDestroy = entry.bDestroy;
    if (rule_ == PlanRule::kCautious) {
        planTime_ = platform_.CurrentTime();
        ApplyCautiousRule(plan_, planTime_);
        for (TokenObjectEntry& entry : plan_) entry.bCautiousDestroy = entry.bDestroy;
    } else if (compareRules_) {
        return RecordCautiousDecisions();
    }
    return kClearSuccess;
}

// What the cautious rule would decide, beside the dialog's decisions, which stay.
int CleanUpRun::RecordCautiousDecisions() {
    struct Decision {
        bool destroy;
        PlanReason reason;
        std::size_t certificate;
    };
    NothrowArray<Decision> dialog;
    for (const TokenObjectEntry& entry : plan_) {
        if (!dialog.Append({entry.bDestroy, entry.eReason, entry.nCertificate})) return kClearOutOfMemory;
    }
    planTime_ = platform_.CurrentTime();
    ApplyCautiousRule(plan_, planTime_);
    for (std::size_t k = 0; k < plan_.Size(); ++k) {
        TokenObjectEntry& entry = plan_[k];
        entry.bCautiousDestroy = entry.bDestroy;
        entry.bDestroy = dialog[k].destroy;
        entry.eReason = dialog[k].reason;
        entry.nCertificate = dialog[k].certificate;
        // The dialog's rule pairs by ID alone and says nothing of it.
        entry.ePairing = KeyPairing::kNone;
        entry.nIdNames = kNoCertificate;
    }
    return kClearSuccess;
}

// The plan, in the order the module gives. The safe rule also searches for each class, after
// the search for every object: what only a class's search gives joins the plan, after the
// rest, marked with the class that found it.
int CleanUpRun::FindAllObjects() {
    NothrowArray<FoundObject> found;
    const int result = FindEveryObject(Module(), session_.handle, SearchesEachClass(), found, failure_);
    if (result != kClearSuccess) return result;
    for (const FoundObject& object : found) {
        TokenObjectEntry entry;
        entry.hObject = object.handle;
        entry.ulHiddenAs = object.hiddenAs;
        if (!plan_.Append(std::move(entry))) return kClearOutOfMemory;
        if (object.hiddenAs == kClassUnreadable) continue;
        if (hiddenClass_ == kClassUnreadable) hiddenClass_ = object.hiddenAs;
        ++hiddenObjects_;
    }
    return kClearSuccess;
}

// Class and identifier; a key's public parts; for a certificate also its decoded value and
// name key. With the one-call reading, as that reads them.
int CleanUpRun::ReadObject(TokenObjectEntry& entry) {
    if (readInOneCall_ != nullptr) return (this->*readInOneCall_)(entry);
    const int result = ReadClassAndId(entry);
    if (result != kClearSuccess || entry.eReason == PlanReason::kUnreadable) return result;
    if (entry.ulClass == CKO_PRIVATE_KEY || entry.ulClass == CKO_PUBLIC_KEY) {
        return ReadsForTheCautiousRule() ? ReadKeyPublicParts(entry) : kClearSuccess;
    }
    if (entry.ulClass != CKO_CERTIFICATE) return kClearSuccess;
    entry.bDestroy = false;
    return ReadCertificate(entry);
}

// Whether the object read as `objectClass`; one without an ID (a data object has none) is
// asked for its class alone.
bool CleanUpRun::ReadsAsClass(const TokenObjectEntry& entry, CK_OBJECT_CLASS objectClass) {
    if (entry.ulClass != kClassUnreadable) return entry.ulClass == objectClass;
    CK_OBJECT_CLASS value = kClassUnreadable;
    CK_ATTRIBUTE attribute = {CKA_CLASS, &value, sizeof value};
    const CK_RV rv = Module().C_GetAttributeValue(session_.handle, entry.hObject, &attribute, 1);
    return rv == CKR_OK && attribute.ulValueLen == sizeof value && value == objectClass;
}

// Both in one call, its lengths first; an object that lacks either simply stays.
int CleanUpRun::ReadClassAndId(TokenObjectEntry& entry) {
    CK_ATTRIBUTE classAndId[2] = {{CKA_CLASS, nullptr, 0}, {CKA_ID, nullptr, 0}};
    CK_RV rv = Module().C_GetAttributeValue(session_.handle, entry.hObject, classAndId, 2);
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID) {
        // Neither kept by a certificate nor keeping anything: it simply stays.
        entry.ulClass = kClassUnreadable;
        entry.ulIdLen = 0;
        entry.bDestroy = false;
        entry.eReason = PlanReason::kUnreadable;
        return kClearSuccess;
    }
    if (rv != CKR_OK) return Failed("C_GetAttributeValue", rv);

    const CK_ULONG idCapacity = classAndId[1].ulValueLen;
    Buffer classValue = AllocateAttributeBuffer(classAndId[0].ulValueLen);
    Buffer idValue = AllocateAttributeBuffer(idCapacity);
    if (!classValue || !idValue) return kClearOutOfMemory;
    classAndId[0].pValue = classValue.get();
    classAndId[1].pValue = idValue.get();
    rv = Module().C_GetAttributeValue(session_.handle, entry.hObject, classAndId, 2);
    if (rv != CKR_OK) return Failed("C_GetAttributeValue", rv);
    if (classAndId[1].ulValueLen > idCapacity) return kClearUnexplainedFailure;

    std::memcpy(&entry.ulClass, classValue.get(), sizeof entry.ulClass);
    entry.ulIdLen = classAndId[1].ulValueLen;
    entry.pId = std::move(idValue);
    return kClearSuccess;
}

// Its kind where the cautious rule needs it, then its value, read as the Windows tool reads it.
int CleanUpRun::ReadCertificate(TokenObjectEntry& entry) {
    CK_ULONG category = CK_UNAVAILABLE_INFORMATION;
    if (ReadsForTheCautiousRule()) {
        const int result = ReadCertificateKind(entry.hObject, entry.ulCertificateType, category);
        if (result != kClearSuccess) return result;
        if (KeptAsNotX509(entry)) return kClearSuccess;
    }
    Buffer der;
    CK_ULONG length = 0;
    const int result = ReadAttributeValue(entry.hObject, CKA_VALUE, der, length);
    return result != kClearSuccess ? result : DecodeCertificate(entry, der.get(), length, category);
}

// The dialog's rule knows no kinds: it decodes every value, and the cautious rule that it is
// compared with keeps what is no X.509 certificate.
bool CleanUpRun::KeptAsNotX509(TokenObjectEntry& entry) {
    if (entry.ulCertificateType == CKC_X_509 || rule_ != PlanRule::kCautious) return false;
    Keep(entry, PlanReason::kNotX509);
    return true;
}

// Its value decoded, its name key and its reading. The cautious rule keeps a certificate
// without a value as it stands; the dialog's rule ends the run on it, as on any value that
// does not decode.
int CleanUpRun::DecodeCertificate(TokenObjectEntry& entry, const unsigned char* der, CK_ULONG length,
                                  CK_ULONG category) {
    if (length == 0 && rule_ == PlanRule::kCautious) {
        Keep(entry, PlanReason::kEmptyValue);
        return kClearSuccess;
    }
    PlatformCertificate* certificate = platform_.DecodeCertificate(der, length);
    if (certificate == nullptr) return ResultOfSystemError(platform_.LastErrorCode());
    entry.pCertContext = CertificatePtr(certificate, CertificateRelease{&platform_});
    entry.pszNameKey = GetCertNameKey(platform_, certificate);
    if (!entry.pszNameKey) return kClearOutOfMemory;
    const int result = platform_.ReadCertificate(certificate, entry.reading);
    if (category == CK_CERTIFICATE_CATEGORY_AUTHORITY) entry.reading.isAuthority = true;
    if (result != kClearSuccess || !ReadsForTheCautiousRule()) return result;
    // A public key this reader does not know leaves the certificate to pair by its ID.
    std::size_t size = 0;
    const unsigned char* encoded = platform_.EncodedCertificate(certificate, size);
    CertificateParts parts;
    if (!FindCertificateParts(encoded, size, parts)) return kClearSuccess;
    const DerElement& info = parts.subjectPublicKeyInfo;
    return ReadCertificatePublicKey(info.encoding, info.encodingSize, entry.publicKey);
}

// The key's type and the public parts that the module shows of it, in two calls: their
// lengths (with the type), then the values. An attribute that the key does not have, or that
// the module keeps secret, is simply not there; a key whose parts are not all there pairs by
// its ID.
int CleanUpRun::ReadKeyPublicParts(TokenObjectEntry& entry) {
    CK_KEY_TYPE keyType = CK_UNAVAILABLE_INFORMATION;
    CK_ATTRIBUTE parts[5] = {{CKA_KEY_TYPE, &keyType, sizeof keyType},
                             {CKA_MODULUS, nullptr, 0},
                             {CKA_PUBLIC_EXPONENT, nullptr, 0},
                             {CKA_EC_PARAMS, nullptr, 0},
                             {CKA_EC_POINT, nullptr, 0}};
    for (CK_ATTRIBUTE& part : parts) {
        if (part.type != CKA_KEY_TYPE) part.ulValueLen = CK_UNAVAILABLE_INFORMATION;
    }
    CK_RV rv = Module().C_GetAttributeValue(session_.handle, entry.hObject, parts, 5);
    if (rv != CKR_OK && rv != CKR_ATTRIBUTE_TYPE_INVALID && rv != CKR_ATTRIBUTE_SENSITIVE) {
        return Failed("C_GetAttributeValue", rv);
    }
    if (parts[0].ulValueLen != sizeof keyType || (keyType != CKK_RSA && keyType != CKK_EC)) return kClearSuccess;
    CK_ATTRIBUTE* wanted = keyType == CKK_RSA ? &parts[1] : &parts[3];
    Buffer values[2];
    CK_ULONG capacity[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (wanted[i].ulValueLen == CK_UNAVAILABLE_INFORMATION || wanted[i].ulValueLen == 0) {
            wanted[i].ulValueLen = 0;
            continue;
        }
        capacity[i] = wanted[i].ulValueLen;
        values[i] = AllocateAttributeBuffer(capacity[i]);
        if (!values[i]) return kClearOutOfMemory;
        wanted[i].pValue = values[i].get();
    }
    // The modulus or the curve is what the key is known by: without it, nothing to compare.
    if (!values[0] || (keyType == CKK_EC && !values[1])) return kClearSuccess;
    CK_ATTRIBUTE read[2] = {wanted[0], wanted[1]};
    rv = Module().C_GetAttributeValue(session_.handle, entry.hObject, read, values[1] ? 2 : 1);
    if (rv != CKR_OK) return Failed("C_GetAttributeValue", rv);
    if (read[0].ulValueLen > capacity[0] || (values[1] && read[1].ulValueLen > capacity[1])) {
        return kClearUnexplainedFailure;
    }
    const unsigned char* second = values[1] ? values[1].get() : nullptr;
    const std::size_t secondSize = values[1] ? read[1].ulValueLen : 0;
    return keyType == CKK_RSA ? SetRsaKeyParts(values[0].get(), read[0].ulValueLen, second, secondSize, entry.publicKey)
                              : SetEcKeyParts(values[0].get(), read[0].ulValueLen, second, secondSize, entry.publicKey);
}

// The certificate's type and category where the module knows them: one that knows neither
// answers CKR_ATTRIBUTE_TYPE_INVALID, and one it does not know reads as an X.509
// certificate of no category.
int CleanUpRun::ReadCertificateKind(CK_OBJECT_HANDLE object, CK_ULONG& type, CK_ULONG& category) {
    CK_ULONG values[2] = {CKC_X_509, CK_UNAVAILABLE_INFORMATION};
    CK_ATTRIBUTE kind[2] = {{CKA_CERTIFICATE_TYPE, &values[0], sizeof values[0]},
                            {CKA_CERTIFICATE_CATEGORY, &values[1], sizeof values[1]}};
    const CK_RV rv = Module().C_GetAttributeValue(session_.handle, object, kind, 2);
    if (rv != CKR_OK && rv != CKR_ATTRIBUTE_TYPE_INVALID) return Failed("C_GetAttributeValue", rv);
    type = kind[0].ulValueLen == sizeof values[0] ? values[0] : CKC_X_509;
    category = kind[1].ulValueLen == sizeof values[1] ? values[1] : CK_UNAVAILABLE_INFORMATION;
    return kClearSuccess;
}

// One attribute's value: its length first, then the bytes.
int CleanUpRun::ReadAttributeValue(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::unique_ptr<unsigned char[]>& value,
                                   CK_ULONG& length) {
    CK_RV rv = CKR_OK;
    const int result = ::ReadAttributeValue(Module(), session_.handle, object, type, value, length, rv);
    return rv != CKR_OK ? Failed("C_GetAttributeValue", rv) : result;
}

// Compares the certificate just read with each one read before it under the same name key
// and marks the older of the two: in the end only the latest NotAfter of a key stays, and
// on equal times the one found earlier goes.
void CleanUpRun::MarkOlderOfSameNameKey(std::size_t justRead) {
    TokenObjectEntry& current = plan_[justRead];
    for (std::size_t j = 0; j < justRead; ++j) {
        TokenObjectEntry& earlier = plan_[j];
        if (!SameNameKey(earlier, current)) continue;
        if (earlier.reading.notAfter > current.reading.notAfter) {
            current.bDestroy = true;
        } else {
            earlier.bDestroy = true;
        }
    }
}

// Each certificate marked as older names the one of its name key that stays.
void CleanUpRun::NameTheNewestOfEachKey() {
    for (TokenObjectEntry& entry : plan_) {
        if (!IsDecodedCertificate(entry)) continue;
        if (!entry.bDestroy) {
            entry.eReason = entry.reading.nameKeyLossy ? PlanReason::kNameNotShown : PlanReason::kNewestOfNameKey;
            continue;
        }
        entry.eReason = PlanReason::kSupersededBy;
        for (std::size_t k = 0; k < plan_.Size(); ++k) {
            if (!plan_[k].bDestroy && SameNameKey(plan_[k], entry)) entry.nCertificate = k;
        }
    }
}

// Objects that share a kept certificate's identifier stay, and so do data objects.
void CleanUpRun::KeepClaimedObjects() {
    for (std::size_t k = 0; k < plan_.Size(); ++k) {
        const TokenObjectEntry& keeper = plan_[k];
        if (keeper.ulClass != CKO_CERTIFICATE || keeper.bDestroy) continue;
        for (TokenObjectEntry& entry : plan_) {
            if (!entry.bDestroy || !IdentifiersEqual(keeper, entry)) continue;
            const bool certificate = entry.ulClass == CKO_CERTIFICATE;
            Keep(entry, certificate ? PlanReason::kSharesKey : PlanReason::kClaimedByCertificate, k);
        }
    }
    for (TokenObjectEntry& entry : plan_) {
        if (entry.ulClass == CKO_DATA) Keep(entry, PlanReason::kDataObject);
    }
}

// What no kept certificate claims goes: with the newest certificate that goes and has its
// identifier, or else as no certificate's.
void CleanUpRun::ExplainTheRest() {
    for (TokenObjectEntry& entry : plan_) {
        if (entry.eReason != PlanReason::kUndecided || !entry.bDestroy) continue;
        entry.eReason = PlanReason::kUnclaimed;
        for (std::size_t k = 0; k < plan_.Size(); ++k) {
            const TokenObjectEntry& certificate = plan_[k];
            if (!IsDecodedCertificate(certificate) || &certificate == &entry || certificate.ulIdLen == 0 ||
                !IdentifiersEqual(certificate, entry)) {
                continue;
            }
            if (entry.nCertificate == kNoCertificate ||
                certificate.reading.notAfter > plan_[entry.nCertificate].reading.notAfter) {
                entry.eReason = PlanReason::kWithCertificate;
                entry.nCertificate = k;
            }
        }
    }
}

std::size_t CleanUpRun::ObjectsToDestroy() const {
    return static_cast<std::size_t>(
        std::count_if(plan_.begin(), plan_.end(), [](const TokenObjectEntry& entry) { return entry.bDestroy; }));
}

void CleanUpRun::Destroy(TokenObjectEntry& entry, DestroyObserver* observer) {
    const CK_RV rv = Module().C_DestroyObject(session_.handle, entry.hObject);
    entry.bDestroyFailed = rv != CKR_OK;
    if (observer != nullptr) observer->Destroyed(entry, rv);
}

// An object with the certificate's identifier whose destroy failed; null when none did.
const TokenObjectEntry* CleanUpRun::ClaimedObjectThatStayed(const TokenObjectEntry& certificate) const {
    for (const TokenObjectEntry& entry : plan_) {
        if (!entry.bDestroyFailed || entry.ulClass == CKO_CERTIFICATE) continue;
        // A key that the cautious rule paired by its public key goes with the certificate it names.
        const bool named = entry.eReason == PlanReason::kWithCertificate && entry.nCertificate < plan_.Size() &&
                           &plan_[entry.nCertificate] == &certificate;
        if (named || (certificate.ulIdLen > 0 && IdentifiersEqual(certificate, entry))) {
            return &entry;
        }
    }
    return nullptr;
}

void CleanUpRun::CarryOut(DestroyObserver* observer, DestroyOrder order) {
    const bool certificatesLast = order == DestroyOrder::kCertificatesLast;
    for (TokenObjectEntry& entry : plan_) {
        if (entry.bDestroy && !(certificatesLast && entry.ulClass == CKO_CERTIFICATE)) Destroy(entry, observer);
    }
    if (!certificatesLast) return;
    for (TokenObjectEntry& entry : plan_) {
        if (!entry.bDestroy || entry.ulClass != CKO_CERTIFICATE) continue;
        const TokenObjectEntry* stayed = ClaimedObjectThatStayed(entry);
        if (stayed == nullptr) {
            Destroy(entry, observer);
        } else if (observer != nullptr) {
            observer->HeldBack(entry, *stayed);
        }
    }
}
