// Reading one attribute of one object as the standard asks: its length first, then its bytes
// into a buffer of that length. Used by the plan and by a front end's own reads.
#pragma once
#include <memory>

#include "token/Cryptoki.h"

// Zeroed, never smaller than a CK_OBJECT_CLASS (so a short class value reads safely); null
// when the memory cannot be had or `length` is beyond any real attribute.
std::unique_ptr<unsigned char[]> AllocateAttributeBuffer(CK_ULONG length);

// 0 (kClearSuccess) with the value and its length, or a ClearResult. When the module refused,
// `rv` is its answer; otherwise `rv` is CKR_OK.
int ReadAttributeValue(CK_FUNCTION_LIST& module, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                       CK_ATTRIBUTE_TYPE type, std::unique_ptr<unsigned char[]>& value, CK_ULONG& length, CK_RV& rv);
