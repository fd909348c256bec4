// Cryptoki return values in words, for the command line's messages.
#pragma once
#include <string>

#include "cli/lang/Words.h"
#include "token/Cryptoki.h"

// The standard's name ("CKR_PIN_INCORRECT"), "CKR_VENDOR_DEFINED+0x.." for a vendor's
// code, or "" for a code that the standard does not name.
std::string CkrName(CK_RV rv);

// "CKR_TOKEN_NOT_PRESENT (0xE0)"; a code without a name is its hex alone.
std::string DescribeRv(CK_RV rv);

// "C_OpenSession failed: CKR_TOKEN_NOT_PRESENT (0xE0)".
Words DescribeFailedCall(const char* function, CK_RV rv);
