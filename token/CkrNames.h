// Cryptoki return values by their names, for a front end's messages: plain text, the same in
// every language.
#pragma once
#include <string>

#include "token/Cryptoki.h"

// The standard's name ("CKR_PIN_INCORRECT"), "CKR_VENDOR_DEFINED+0x.." for a vendor's
// code, or "" for a code that the standard does not name.
std::string CkrName(CK_RV rv);

// "CKR_TOKEN_NOT_PRESENT (0xE0)"; a code without a name is its hex alone.
std::string DescribeRv(CK_RV rv);
