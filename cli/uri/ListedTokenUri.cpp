/*
 * Copies a listed token's four texts, in TokenUriFields' member order.
 */
#include "cli/uri/ListedTokenUri.h"

TokenUriFields UriFieldsOf(const TokenSummary& token) {
    return TokenUriFields{token.label, token.manufacturer, token.model, token.serial};
}
