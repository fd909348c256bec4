#include "token/ObjectLabel.h"

#include <memory>

#include "token/AttributeValue.h"
#include "token/ClearResult.h"

std::string ReadLabel(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                      CK_OBJECT_CLASS& objectClass) {
    char buffer[256];
    CK_OBJECT_CLASS classValue = 0;
    CK_ATTRIBUTE attributes[2] = {{CKA_LABEL, buffer, sizeof buffer}, {CKA_CLASS, &classValue, sizeof classValue}};
    const CK_ULONG count = objectClass == kClassUnreadable ? 2 : 1;
    const CK_RV rv = module.C_GetAttributeValue(session, object, attributes, count);
    // Each attribute answers for itself: one that is missing or too long does not spoil the other.
    if (count == 2 && (rv == CKR_OK || rv == CKR_ATTRIBUTE_TYPE_INVALID || rv == CKR_BUFFER_TOO_SMALL) &&
        attributes[1].ulValueLen == sizeof classValue) {
        objectClass = classValue;
    }
    CK_ATTRIBUTE& label = attributes[0];
    if (rv == CKR_OK || rv == CKR_ATTRIBUTE_TYPE_INVALID) {
        return label.ulValueLen <= sizeof buffer ? std::string(buffer, label.ulValueLen) : "";
    }
    if (rv != CKR_BUFFER_TOO_SMALL) return "";
    // Only a label longer than the buffer costs two more calls: its length, then its bytes.
    std::unique_ptr<unsigned char[]> value;
    CK_ULONG length = 0;
    CK_RV readRv = CKR_OK;
    if (ReadAttributeValue(module, session, object, CKA_LABEL, value, length, readRv) != kClearSuccess) return "";
    return std::string(reinterpret_cast<const char*>(value.get()), length);
}
