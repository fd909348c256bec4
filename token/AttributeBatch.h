// velkor-clean's reading of an object: every attribute it wants in one C_GetAttributeValue,
// into buffers that fit common objects, with as few calls more as the module's answer
// leaves necessary. Each attribute ends with its value or with its own refusal.
//
// A list of wanted types is all a reader needs: a new attribute joins a read with one line.
#pragma once
#include <cstddef>

#include "token/CertificateReading.h"
#include "token/Cryptoki.h"

// The most attributes one read carries.
constexpr std::size_t kMaxBatchAttributes = 24;

struct BatchAttribute {
    CK_ATTRIBUTE_TYPE type = 0;
    // CKR_OK with `value`; or CKR_ATTRIBUTE_TYPE_INVALID or CKR_ATTRIBUTE_SENSITIVE when the
    // object has no such attribute or keeps it secret.
    CK_RV rv = CKR_OK;
    // Whether `rv` is the attribute's own answer, read alone; false when a module that answered
    // the whole read with CKR_ATTRIBUTE_TYPE_INVALID or CKR_ATTRIBUTE_SENSITIVE only marked it
    // unavailable, which is either of the two.
    bool ownAnswer = true;
    ByteString value;
    bool Present() const { return rv == CKR_OK; }
};

// How an attribute's bytes read: a CK_ULONG (whose size and byte order are the system's), a
// CK_BBOOL, or bytes as they are. A backup writes the first two as what they mean, so that
// another system reads them right.
enum class AttributeKind { kBytes, kNumber, kBool };
AttributeKind KindOfAttribute(CK_ATTRIBUTE_TYPE type);

class ObjectAttributes {
public:
    // Null when the read did not ask for `type`.
    const BatchAttribute* Find(CK_ATTRIBUTE_TYPE type) const;
    BatchAttribute* Find(CK_ATTRIBUTE_TYPE type) {
        return const_cast<BatchAttribute*>(static_cast<const ObjectAttributes&>(*this).Find(type));
    }
    // The value of a CK_ULONG attribute, when it has one of that size.
    bool Number(CK_ATTRIBUTE_TYPE type, CK_ULONG& number) const;
    std::size_t Size() const { return size_; }
    const BatchAttribute& operator[](std::size_t index) const { return attributes_[index]; }
    BatchAttribute& operator[](std::size_t index) { return attributes_[index]; }
    BatchAttribute& Add(CK_ATTRIBUTE_TYPE type);
    void Clear() {
        size_ = 0;
        readAlone_ = false;
    }
    // Whether the module's answer to the one call could not be taken: it broke the rules, or
    // refused and left what was asked as it was, so that each attribute was read alone.
    bool ReadAlone() const { return readAlone_; }
    void SetReadAlone() { readAlone_ = true; }

private:
    BatchAttribute attributes_[kMaxBatchAttributes];
    std::size_t size_ = 0;
    bool readAlone_ = false;
};

// What velkor-clean's plan reads of every object: its class and ID, the label it shows, a
// certificate's value and kind, a key's type and public parts.
extern const CK_ATTRIBUTE_TYPE kPlanAttributes[];
extern const std::size_t kPlanAttributeCount;
// The same and what a backup keeps of a certificate or public key (token/SavedObject.h), so
// that the backup before the destroys reads nothing more: for a module that answers the one call.
extern const CK_ATTRIBUTE_TYPE kPlanAndSavedAttributes[];
extern const std::size_t kPlanAndSavedAttributeCount;
// What an object's fingerprint is made of (token/ObjectFingerprint.h).
extern const CK_ATTRIBUTE_TYPE kIdentityAttributes[];
extern const std::size_t kIdentityAttributeCount;

// The buffer an attribute's read starts with: one byte more than a fixed-size value, and
// room for a common certificate, label or ID.
CK_ULONG StartLength(CK_ATTRIBUTE_TYPE type);

// Reads `attribute` again alone, its length first, when the read only marked it unavailable:
// its own answer then tells whether the object lacks it or keeps it secret. 0 or a ClearResult,
// with the module's refusal in `rv`.
int ReadOwnAnswer(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  BatchAttribute& attribute, CK_RV& rv);

// Reads `count` attributes (at most kMaxBatchAttributes) of `object` into `read`, in that order:
//  - one call whose answer is taken as it stands where the module keeps the rules;
//  - what did not fit is read again at the length the module reported; what that answer left
//    unavailable (too small, missing or secret) is asked its length first, in one call for
//    all; then one call reads every such value at its length;
//  - after a refusal of the whole read, an attribute that the module left as it was asked for
//    (a length it did not write) is read alone;
//  - an answer that breaks the rules (CKR_OK beside an unavailable length, or a length
//    larger than the buffer) is not trusted: every attribute is then read alone.
// 0 (kClearSuccess) or a ClearResult; `rv` is the module's answer that ended the read, else CKR_OK.
int ReadObjectAttributes(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         const CK_ATTRIBUTE_TYPE* types, std::size_t count, ObjectAttributes& read, CK_RV& rv);
