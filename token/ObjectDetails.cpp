#include "token/ObjectDetails.h"

#include "token/AttributeValue.h"
#include "token/ClearResult.h"
#include "token/TokenObjectEntry.h"

namespace {

bool IsKey(CK_OBJECT_CLASS objectClass) {
    return objectClass == CKO_PRIVATE_KEY || objectClass == CKO_PUBLIC_KEY || objectClass == CKO_SECRET_KEY;
}

}  // namespace

bool ReadObjectDetails(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                       ObjectDetails& details) {
    unsigned char label[256];
    CK_OBJECT_CLASS classValue = 0;
    CK_KEY_TYPE keyType = 0;
    const bool unknownClass = details.objectClass == kClassUnreadable;
    CK_ATTRIBUTE attributes[2] = {{CKA_LABEL, label, sizeof label}, {CKA_CLASS, &classValue, sizeof classValue}};
    // A key's type is asked of keys alone: a module may refuse the whole call for an attribute
    // that an object's class does not have.
    if (!unknownClass) attributes[1] = {CKA_KEY_TYPE, &keyType, sizeof keyType};
    const CK_ULONG count = unknownClass || IsKey(details.objectClass) ? 2 : 1;
    const CK_RV rv = module.C_GetAttributeValue(session, object, attributes, count);
    // Each attribute answers for itself: one that is missing or too long does not spoil the other.
    const bool answered = rv == CKR_OK || rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_BUFFER_TOO_SMALL ||
                          rv == CKR_ATTRIBUTE_SENSITIVE;
    if (count == 2 && answered && attributes[1].ulValueLen == sizeof classValue) {
        if (unknownClass) {
            details.objectClass = classValue;
        } else {
            details.hasKeyType = true;
            details.keyType = keyType;
        }
    }
    const CK_ULONG length = attributes[0].ulValueLen;
    if ((rv == CKR_OK || rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_ATTRIBUTE_SENSITIVE) && length <= sizeof label) {
        return details.label.Assign(label, length);
    }
    if (rv != CKR_BUFFER_TOO_SMALL) return true;
    // Only a label longer than the buffer costs two more calls: its length, then its bytes.
    std::unique_ptr<unsigned char[]> value;
    CK_ULONG valueLength = 0;
    CK_RV readRv = CKR_OK;
    const int result = ReadAttributeValue(module, session, object, CKA_LABEL, value, valueLength, readRv);
    if (result == kClearOutOfMemory) return false;
    return result != kClearSuccess || details.label.Assign(value.get(), valueLength);
}

bool DetailsFromRead(const ObjectAttributes& read, ObjectDetails& details) {
    CK_ULONG number = 0;
    if (details.objectClass == kClassUnreadable) {
        if (read.Number(CKA_CLASS, number)) details.objectClass = number;
    } else if (IsKey(details.objectClass) && read.Number(CKA_KEY_TYPE, number)) {
        details.hasKeyType = true;
        details.keyType = number;
    }
    const BatchAttribute* label = read.Find(CKA_LABEL);
    if (label == nullptr || !label->Present()) return true;
    return details.label.Assign(label->value.Data(), label->value.Size());
}
