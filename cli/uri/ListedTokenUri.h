// The texts of a listed token that a PKCS#11 URI can name: kept out of TokenUri.h, since the
// p11-kit reader that includes it sees p11-kit's Cryptoki header, not ours.
#pragma once
#include "cli/uri/TokenUri.h"
#include "token/TokenList.h"

// What a PKCS#11 URI can name of the token.
TokenUriFields UriFieldsOf(const TokenSummary& token);
