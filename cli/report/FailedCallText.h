// A Cryptoki call that failed, in words for the run's messages.
#pragma once
#include "cli/lang/Words.h"
#include "token/Cryptoki.h"

// "C_OpenSession failed: CKR_TOKEN_NOT_PRESENT (0xE0)".
Words DescribeFailedCall(const char* function, CK_RV rv);
