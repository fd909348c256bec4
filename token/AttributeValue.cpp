#include "token/AttributeValue.h"

#include <algorithm>
#include <new>

#include "token/ClearResult.h"

namespace {
// No attribute of a real token comes near this; a larger length is treated as memory
// that cannot be had.
constexpr CK_ULONG kMaxAttributeLength = 1UL << 20;
}  // namespace

std::unique_ptr<unsigned char[]> AllocateAttributeBuffer(CK_ULONG length) {
    if (length > kMaxAttributeLength) return nullptr;
    return std::unique_ptr<unsigned char[]>(
        new (std::nothrow) unsigned char[std::max<std::size_t>(length, sizeof(CK_OBJECT_CLASS))]());
}

int ReadAttributeValue(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                       CK_ATTRIBUTE_TYPE type, std::unique_ptr<unsigned char[]>& value, CK_ULONG& length, CK_RV& rv) {
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    rv = module.C_GetAttributeValue(session, object, &attribute, 1);
    if (rv != CKR_OK) return ResultOfFailedCall(rv);
    const CK_ULONG capacity = attribute.ulValueLen;
    value = AllocateAttributeBuffer(capacity);
    if (!value) return kClearOutOfMemory;
    attribute.pValue = value.get();
    rv = module.C_GetAttributeValue(session, object, &attribute, 1);
    if (rv != CKR_OK) return ResultOfFailedCall(rv);
    // A value that grew between the two calls was not all copied.
    if (attribute.ulValueLen > capacity) return kClearUnexplainedFailure;
    length = attribute.ulValueLen;
    return kClearSuccess;
}
