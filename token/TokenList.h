// The tokens a module offers, read from its slots: what a front end lists and chooses from.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "token/Cryptoki.h"

// One slot's token, its texts with their blank padding trimmed.
struct TokenSummary {
    CK_SLOT_ID slot = 0;
    std::string label;
    std::string manufacturer;
    std::string model;
    std::string serial;
    CK_FLAGS flags = 0;
    CK_ULONG minPinLength = 0;
    CK_ULONG maxPinLength = 0;
};

// A fixed-size, blank-padded Cryptoki text field without its padding.
std::string TrimmedField(const CK_UTF8CHAR* field, std::size_t size);

// Every slot with a token present; a token that is gone or unrecognised meanwhile is left
// out. CKR_OK, or the failing call's value with its name in `failedFunction`.
CK_RV ReadTokens(CK_FUNCTION_LIST& module, std::vector<TokenSummary>& tokens, const char*& failedFunction);
