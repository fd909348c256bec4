/*
 * Reads many attributes of one token object with few module calls, and sorts out by itself what
 * the first call leaves open. ReadObjectAttributes makes that call with guessed buffer sizes, then
 * takes each length as a value, a refusal or unfinished work. Unfinished places go into Pending
 * lists: one for attributes whose length is still unknown, one for those to fetch at a known
 * length. The first list must be worked through before the second, because it feeds the second.
 * ReadAlone is the fallback for single attributes, and it turns a missing or secret attribute into
 * a recorded result instead of a failure.
 */
#include "token/AttributeBatch.h"

#include <cstring>
#include <memory>
#include <new>

#include "token/AttributeValue.h"
#include "token/ClearResult.h"

// These constants get external linkage only through the extern declarations in the header; without
// that include, const would keep them local to this file and other users would not link.
const CK_ATTRIBUTE_TYPE kPlanAttributes[] = {
    CKA_CLASS,   CKA_ID,          CKA_LABEL,     CKA_VALUE,   CKA_CERTIFICATE_TYPE, CKA_CERTIFICATE_CATEGORY,
    CKA_KEY_TYPE, CKA_MODULUS,    CKA_PUBLIC_EXPONENT, CKA_EC_PARAMS, CKA_EC_POINT,
};
const std::size_t kPlanAttributeCount = sizeof kPlanAttributes / sizeof kPlanAttributes[0];
const CK_ATTRIBUTE_TYPE kPlanAndSavedAttributes[] = {
    CKA_CLASS,   CKA_ID,          CKA_LABEL,    CKA_VALUE,       CKA_CERTIFICATE_TYPE, CKA_CERTIFICATE_CATEGORY,
    CKA_KEY_TYPE, CKA_TOKEN,      CKA_PRIVATE,  CKA_SUBJECT,     CKA_ISSUER,           CKA_SERIAL_NUMBER,
    CKA_ENCRYPT, CKA_VERIFY,      CKA_VERIFY_RECOVER, CKA_WRAP,  CKA_DERIVE,           CKA_MODULUS,
    CKA_PUBLIC_EXPONENT, CKA_PRIME, CKA_SUBPRIME, CKA_BASE,      CKA_EC_PARAMS,        CKA_EC_POINT,
};
const std::size_t kPlanAndSavedAttributeCount = sizeof kPlanAndSavedAttributes / sizeof kPlanAndSavedAttributes[0];
// The list has 24 entries and the limit is 24, so one more entry stops the build until
// kMaxBatchAttributes is raised. The fixed arrays of the read and ObjectAttributes itself are
// sized by that limit.
static_assert(sizeof kPlanAndSavedAttributes / sizeof kPlanAndSavedAttributes[0] <= kMaxBatchAttributes,
              "one read carries at most kMaxBatchAttributes");
const CK_ATTRIBUTE_TYPE kIdentityAttributes[] = {CKA_CLASS, CKA_ID, CKA_LABEL, CKA_VALUE};
const std::size_t kIdentityAttributeCount = sizeof kIdentityAttributes / sizeof kIdentityAttributes[0];

namespace {

// Whether a refusal of a read says only that some attribute is missing or secret.
bool SaysUnavailable(CK_RV rv) { return rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE; }

// An attribute read alone as the standard asks, its length first: its value or its own refusal.
int ReadAlone(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, BatchAttribute& attribute,
              CK_RV& rv) {
    std::unique_ptr<unsigned char[]> value;
    CK_ULONG length = 0;
    const int result = ReadAttributeValue(module, session, object, attribute.type, value, length, rv);
    attribute.ownAnswer = true;
    // Tested before `result`, so that a missing or secret attribute counts as an answer: the
    // refusal moves into the attribute and `rv` goes back to CKR_OK, which lets the caller go on
    // to the next attribute.
    if (SaysUnavailable(rv)) {
        attribute.rv = rv;
        rv = CKR_OK;
        return kClearSuccess;
    }
    if (result != kClearSuccess) return result;
    attribute.rv = CKR_OK;
    return attribute.value.Assign(value.get(), length) ? kClearSuccess : kClearOutOfMemory;
}

// Whether a module that answered CKR_OK kept to the rules: every length written, none beyond its buffer.
bool KeptTheRules(const CK_ATTRIBUTE* asked, const CK_ULONG* capacity, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // A length equal to the capacity passes; only a larger one or the unavailable mark fails,
        // and a single failure discards the whole answer.
        if (asked[i].ulValueLen == CK_UNAVAILABLE_INFORMATION || asked[i].ulValueLen > capacity[i]) return false;
    }
    return true;
}

// Attributes of one read that its first call left unanswered, by their place in the read, each
// with the length to read it at.
struct Pending {
    std::size_t index[kMaxBatchAttributes];
    CK_ULONG length[kMaxBatchAttributes];
    std::size_t count = 0;
    // There is no bounds check: it relies on each place of a read being added to a list at most
    // once, and a read having at most kMaxBatchAttributes places.
    void Add(std::size_t at, CK_ULONG with) {
        index[count] = at;
        length[count] = with;
        ++count;
    }
};

// Ignores the stored lengths, since ReadAlone asks for the length itself. The first real failure
// ends the loop; a missing or secret attribute does not.
int ReadEachAlone(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  ObjectAttributes& read, const Pending& pending, CK_RV& rv) {
    for (std::size_t k = 0; k < pending.count; ++k) {
        const int result = ReadAlone(module, session, object, read[pending.index[k]], rv);
        if (result != kClearSuccess) return result;
    }
    return kClearSuccess;
}

// One call for the values of `pending` at their lengths; each alone when the module does not
// answer all of them within those (a value that changed meanwhile, say).
int ReadAtLengths(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  ObjectAttributes& read, const Pending& pending, CK_RV& rv) {
    if (pending.count == 0) return kClearSuccess;
    CK_ATTRIBUTE asked[kMaxBatchAttributes];
    std::unique_ptr<unsigned char[]> buffers[kMaxBatchAttributes];
    for (std::size_t k = 0; k < pending.count; ++k) {
        buffers[k] = AllocateAttributeBuffer(pending.length[k]);
        if (!buffers[k]) return kClearOutOfMemory;
        asked[k] = {read[pending.index[k]].type, buffers[k].get(), pending.length[k]};
    }
    const CK_RV answer = module.C_GetAttributeValue(session, object, asked, static_cast<CK_ULONG>(pending.count));
    // All or nothing: if one of three values grew from 300 to 310 bytes since its length was
    // asked, the call no longer answers CKR_OK for 300-byte room, and all three are read alone.
    if (answer != CKR_OK || !KeptTheRules(asked, pending.length, pending.count)) {
        return ReadEachAlone(module, session, object, read, pending, rv);
    }
    for (std::size_t k = 0; k < pending.count; ++k) {
        BatchAttribute& attribute = read[pending.index[k]];
        attribute.rv = CKR_OK;
        attribute.ownAnswer = true;
        // Takes the length from this answer, not the one asked with, so a value that shrank from
        // 300 to 290 bytes is kept as 290.
        if (!attribute.value.Assign(buffers[k].get(), asked[k].ulValueLen)) return kClearOutOfMemory;
    }
    return kClearSuccess;
}

// One call for the lengths of what a read that did not fit left unavailable: too small, missing
// or secret. What has a length joins `values`; what has none is missing or secret, as the
// call's answer says (its own answer when it was the only one asked).
int ReadUnexplained(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                    ObjectAttributes& read, const Pending& unexplained, Pending& values, CK_RV& rv) {
    if (unexplained.count == 0) return kClearSuccess;
    CK_ATTRIBUTE asked[kMaxBatchAttributes];
    // A null buffer with length 0 asks the module for the length only.
    for (std::size_t k = 0; k < unexplained.count; ++k) asked[k] = {read[unexplained.index[k]].type, nullptr, 0};
    const CK_RV answer = module.C_GetAttributeValue(session, object, asked, static_cast<CK_ULONG>(unexplained.count));
    // Any other refusal says nothing about single attributes, so the lengths are not looked at; if
    // the error persists, reading alone brings it back in `rv`.
    if (answer != CKR_OK && !SaysUnavailable(answer)) return ReadEachAlone(module, session, object, read, unexplained, rv);
    Pending alone;
    for (std::size_t k = 0; k < unexplained.count; ++k) {
        BatchAttribute& attribute = read[unexplained.index[k]];
        const CK_ULONG length = asked[k].ulValueLen;
        if (length == CK_UNAVAILABLE_INFORMATION && answer != CKR_OK) {
            attribute.rv = answer;
            // With two or more asked, one may be missing and another secret while the call returns
            // a single code, so the code is certain only for a lone attribute.
            attribute.ownAnswer = unexplained.count == 1;
        } else if (length == CK_UNAVAILABLE_INFORMATION || (length == 0 && answer != CKR_OK)) {
            // A length that breaks the rules, or one that a refusing module may not have written.
            alone.Add(unexplained.index[k], 0);
        } else {
            // A length of 0 beside CKR_OK also lands here: the attribute exists and is empty.
            values.Add(unexplained.index[k], length);
        }
    }
    return ReadEachAlone(module, session, object, read, alone, rv);
}

}  // namespace

// The pointer leads into this object's own array, so the next Clear and Add can change what it
// shows. If a type was added twice, the first one is found.
const BatchAttribute* ObjectAttributes::Find(CK_ATTRIBUTE_TYPE type) const {
    for (std::size_t i = 0; i < size_; ++i) {
        if (attributes_[i].type == type) return &attributes_[i];
    }
    return nullptr;
}

bool ObjectAttributes::Number(CK_ATTRIBUTE_TYPE type, CK_ULONG& number) const {
    const BatchAttribute* attribute = Find(type);
    // `number` stays untouched when this returns false, which covers a type not asked for, a
    // refused one and a value of another size.
    if (attribute == nullptr || !attribute->Present() || attribute->value.Size() != sizeof number) return false;
    // Copied bytewise because the stored bytes need not be aligned for a CK_ULONG.
    std::memcpy(&number, attribute->value.Data(), sizeof number);
    return true;
}

// The caller must keep the total within kMaxBatchAttributes, as nothing is checked here. The slot
// is reset because Clear only sets the size to 0 and leaves old values and refusals in place.
BatchAttribute& ObjectAttributes::Add(CK_ATTRIBUTE_TYPE type) {
    BatchAttribute& attribute = attributes_[size_++];
    attribute = BatchAttribute();
    attribute.type = type;
    return attribute;
}

AttributeKind KindOfAttribute(CK_ATTRIBUTE_TYPE type) {
    switch (type) {
        case CKA_CLASS:
        case CKA_CERTIFICATE_TYPE:
        case CKA_CERTIFICATE_CATEGORY:
        case CKA_KEY_TYPE:
            return AttributeKind::kNumber;
        case CKA_TOKEN:
        case CKA_PRIVATE:
        case CKA_ENCRYPT:
        case CKA_WRAP:
        case CKA_VERIFY:
        case CKA_VERIFY_RECOVER:
        case CKA_DERIVE:
            return AttributeKind::kBool;
        // A new number or boolean attribute needs its own case above; otherwise it counts as plain
        // bytes and StartLength gives it a byte string's buffer.
        default:
            return AttributeKind::kBytes;
    }
}

CK_ULONG StartLength(CK_ATTRIBUTE_TYPE type) {
    switch (KindOfAttribute(type)) {
        case AttributeKind::kNumber:
            // The spare byte shows whether the module wrote the length: with an 8-byte CK_ULONG
            // the buffer is 9, so a real answer says 8, and a 9 left after a refusal means it may
            // be untouched.
            return sizeof(CK_ULONG) + 1;
        case AttributeKind::kBool:
            return sizeof(CK_BBOOL) + 1;
        case AttributeKind::kBytes:
            break;
    }
    switch (type) {
        case CKA_LABEL:
            return 128;
        case CKA_ID:
            return 64;
        case CKA_VALUE:
            return 2048;  // most end-entity certificates
        case CKA_MODULUS:
            // 4096 bits are 512 bytes, plus the spare byte that keeps a full-size modulus from
            // looking like an unwritten length.
            return 513;   // RSA-4096
        default:
            return 256;
    }
}

int ReadOwnAnswer(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  BatchAttribute& attribute, CK_RV& rv) {
    rv = CKR_OK;
    // Makes no module call when the answer is already the attribute's own.
    return attribute.ownAnswer ? kClearSuccess : ReadAlone(module, session, object, attribute, rv);
}

int ReadObjectAttributes(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                         const CK_ATTRIBUTE_TYPE* types, std::size_t count, ObjectAttributes& read, CK_RV& rv) {
    rv = CKR_OK;
    read.Clear();
    // Checked before the fixed arrays below are filled; `read` is left empty.
    if (count > kMaxBatchAttributes) return kClearUnexplainedFailure;
    CK_ATTRIBUTE asked[kMaxBatchAttributes];
    CK_ULONG capacity[kMaxBatchAttributes];
    std::unique_ptr<unsigned char[]> buffers[kMaxBatchAttributes];
    for (std::size_t i = 0; i < count; ++i) {
        capacity[i] = StartLength(types[i]);
        buffers[i] = AllocateAttributeBuffer(capacity[i]);
        if (!buffers[i]) return kClearOutOfMemory;
        asked[i] = {types[i], buffers[i].get(), capacity[i]};
        // Entries are added in the order asked, so place i means the same attribute in `asked`,
        // `capacity`, `read` and the Pending lists.
        read.Add(types[i]);
    }
    const CK_RV answer = module.C_GetAttributeValue(session, object, asked, static_cast<CK_ULONG>(count));
    // Only these answers leave lengths worth examining. After any other, `read` already has
    // entries marked CKR_OK with empty values, so the caller must check the result before using
    // them.
    if (answer != CKR_OK && answer != CKR_BUFFER_TOO_SMALL && !SaysUnavailable(answer)) {
        rv = answer;
        return ResultOfFailedCall(answer);
    }
    // Only CKR_OK is judged as a whole here; after a refusal each length is judged separately in
    // the loop.
    const bool trusted = answer != CKR_OK || KeptTheRules(asked, capacity, count);
    if (!trusted) read.SetReadAlone();
    Pending unexplained;
    Pending values;
    for (std::size_t i = 0; i < count; ++i) {
        BatchAttribute& attribute = read[i];
        const CK_ULONG length = asked[i].ulValueLen;
        int result = kClearSuccess;
        if (!trusted) {
            result = ReadAlone(module, session, object, attribute, rv);
        } else if (length == CK_UNAVAILABLE_INFORMATION) {
            // Too small, missing or secret: only the answer for the whole read tells which.
            if (SaysUnavailable(answer)) {
                attribute.rv = answer;
                attribute.ownAnswer = false;
            } else {
                // Reached only after CKR_BUFFER_TOO_SMALL, since CKR_OK beside an unavailable
                // length has already failed KeptTheRules.
                unexplained.Add(i, 0);
            }
        } else if (length > capacity[i]) {
            // The module told the needed size: a 3000-byte certificate against the 2048-byte start
            // is fetched later at 3000.
            values.Add(i, length);
        } else if (answer != CKR_OK && length == capacity[i]) {
            // A refusing module may not have written this one at all.
            read.SetReadAlone();
            result = ReadAlone(module, session, object, attribute, rv);
        } else if (!attribute.value.Assign(buffers[i].get(), length)) {
            result = kClearOutOfMemory;
        }
        if (result != kClearSuccess) return result;
    }
    // Must run before ReadAtLengths because it adds to `values`. If a 3000-byte value and a
    // missing modulus both came back unavailable, this call records the modulus as refused and
    // adds the value at 3000, and the last call fetches it.
    const int result = ReadUnexplained(module, session, object, read, unexplained, values, rv);
    if (result != kClearSuccess) return result;
    return ReadAtLengths(module, session, object, read, values, rv);
}

