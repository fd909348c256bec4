// velkor-clean's reading of the plan: each object in one C_GetAttributeValue
// (token/AttributeBatch.h), kept for the front end's own questions. Apart from the rest of the
// run, so that a program that never asks for it, Velkor.exe, links none of it.
#include <algorithm>
#include <cstring>

#include "token/AttributeBatch.h"
#include "token/AttributeValue.h"
#include "token/CleanUpRun.h"
#include "token/PublicKeyParts.h"

void CleanUpRun::ReadEachObjectInOneCall() { readInOneCall_ = &CleanUpRun::ReadObjectInOneCall; }

// As ReadObject, from one read of the object, which joins reads_ whatever it gives: the plan's
// objects and reads_ go by the same index.
int CleanUpRun::ReadObjectInOneCall(TokenObjectEntry& entry) {
    if (!reads_.Append(ObjectAttributes())) return kClearOutOfMemory;
    ObjectAttributes& read = reads_[reads_.Size() - 1];
    const int result = ClassAndIdFromRead(entry, read);
    if (result != kClearSuccess || entry.eReason == PlanReason::kUnreadable) return result;
    if (entry.ulClass == CKO_PRIVATE_KEY || entry.ulClass == CKO_PUBLIC_KEY) {
        return ReadsForTheCautiousRule() ? KeyPublicPartsFromRead(entry, read) : kClearSuccess;
    }
    if (entry.ulClass != CKO_CERTIFICATE) return kClearSuccess;
    entry.bDestroy = false;
    return CertificateFromRead(entry, read);
}

// Reads the object in one call into `read`; its class and identifier as ReadClassAndId decides
// them, from each one's own answer.
int CleanUpRun::ClassAndIdFromRead(TokenObjectEntry& entry, ObjectAttributes& read) {
    CK_RV rv = CKR_OK;
    // A module that cannot answer the wide read costs a call for each attribute it holds: the
    // objects after the first such answer are asked only what the plan needs.
    const bool wide = !narrowReads_;
    int result = ReadObjectAttributes(Module(), session_.handle, entry.hObject,
                                      wide ? kPlanAndSavedAttributes : kPlanAttributes,
                                      wide ? kPlanAndSavedAttributeCount : kPlanAttributeCount, read, rv);
    if (read.ReadAlone()) narrowReads_ = true;
    BatchAttribute* classRead = read.Find(CKA_CLASS);
    BatchAttribute* idRead = read.Find(CKA_ID);
    if (result == kClearSuccess) result = ReadOwnAnswer(Module(), session_.handle, entry.hObject, *classRead, rv);
    if (result == kClearSuccess) result = ReadOwnAnswer(Module(), session_.handle, entry.hObject, *idRead, rv);
    if (result != kClearSuccess) return rv != CKR_OK ? Failed("C_GetAttributeValue", rv) : result;
    if (classRead->rv == CKR_ATTRIBUTE_TYPE_INVALID || idRead->rv == CKR_ATTRIBUTE_TYPE_INVALID) {
        Keep(entry, PlanReason::kUnreadable);
        entry.ulClass = kClassUnreadable;
        entry.ulIdLen = 0;
        return kClearSuccess;
    }
    if (!classRead->Present()) return Failed("C_GetAttributeValue", classRead->rv);
    if (!idRead->Present()) return Failed("C_GetAttributeValue", idRead->rv);
    // The class's bytes in a zeroed number, the ID whole, as ReadClassAndId takes them.
    entry.ulClass = 0;
    std::memcpy(&entry.ulClass, classRead->value.Data(), std::min(classRead->value.Size(), sizeof entry.ulClass));
    entry.ulIdLen = static_cast<CK_ULONG>(idRead->value.Size());
    entry.pId = AllocateAttributeBuffer(entry.ulIdLen);
    if (!entry.pId) return kClearOutOfMemory;
    if (entry.ulIdLen > 0) std::memcpy(entry.pId.get(), idRead->value.Data(), entry.ulIdLen);
    return kClearSuccess;
}

// A key's type and public parts as the one call read them; what the module did not give is
// not there, as with ReadKeyPublicParts.
int CleanUpRun::KeyPublicPartsFromRead(TokenObjectEntry& entry, const ObjectAttributes& read) {
    CK_KEY_TYPE keyType = CK_UNAVAILABLE_INFORMATION;
    if (!read.Number(CKA_KEY_TYPE, keyType) || (keyType != CKK_RSA && keyType != CKK_EC)) return kClearSuccess;
    const bool rsa = keyType == CKK_RSA;
    const BatchAttribute* first = read.Find(rsa ? CKA_MODULUS : CKA_EC_PARAMS);
    const BatchAttribute* second = read.Find(rsa ? CKA_PUBLIC_EXPONENT : CKA_EC_POINT);
    const bool hasFirst = first != nullptr && first->Present() && first->value.Size() > 0;
    const bool hasSecond = second != nullptr && second->Present() && second->value.Size() > 0;
    // As above: without the modulus or the curve, nothing to compare.
    if (!hasFirst || (!rsa && !hasSecond)) return kClearSuccess;
    const unsigned char* secondValue = hasSecond ? second->value.Data() : nullptr;
    const std::size_t secondSize = hasSecond ? second->value.Size() : 0;
    return rsa ? SetRsaKeyParts(first->value.Data(), first->value.Size(), secondValue, secondSize, entry.publicKey)
               : SetEcKeyParts(first->value.Data(), first->value.Size(), secondValue, secondSize, entry.publicKey);
}

// The certificate's kind and value as the one call read them. What the module does not give of
// its kind reads as an X.509 certificate of no category, as ReadCertificateKind has it; a value
// that it did not give is read alone, which ends the run if the module refuses it.
int CleanUpRun::CertificateFromRead(TokenObjectEntry& entry, const ObjectAttributes& read) {
    CK_ULONG category = CK_UNAVAILABLE_INFORMATION;
    if (ReadsForTheCautiousRule()) {
        if (!read.Number(CKA_CERTIFICATE_TYPE, entry.ulCertificateType)) entry.ulCertificateType = CKC_X_509;
        if (!read.Number(CKA_CERTIFICATE_CATEGORY, category)) category = CK_UNAVAILABLE_INFORMATION;
        if (KeptAsNotX509(entry)) return kClearSuccess;
    }
    const BatchAttribute* value = read.Find(CKA_VALUE);
    if (value != nullptr && value->Present()) {
        return DecodeCertificate(entry, value->value.Data(), static_cast<CK_ULONG>(value->value.Size()), category);
    }
    Buffer der;
    CK_ULONG length = 0;
    const int result = ReadAttributeValue(entry.hObject, CKA_VALUE, der, length);
    return result != kClearSuccess ? result : DecodeCertificate(entry, der.get(), length, category);
}
