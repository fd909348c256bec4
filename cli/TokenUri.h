// PKCS#11 URIs (RFC 7512) that name a token, through p11-kit's parser and matcher. Only this
// module's source sees p11-kit's Cryptoki header; ours never meets it.
#pragma once
#include <string>

// The four texts of a token that a URI can name, without their blank padding.
struct TokenUriFields {
    std::string label;
    std::string manufacturer;
    std::string model;
    std::string serial;
};

// "pkcs11:..." (the scheme in any case), as opposed to a label.
bool IsPkcs11Uri(const std::string& text);

// Whether `uri` parses and names nothing beyond a token; if not, why in `error`. A URI that
// names objects, a module or a PIN is refused, not half-honoured: the tool takes a token.
bool CheckTokenUri(const std::string& uri, std::string& error);

// Whether the token with these texts is one that `uri` (already checked) names.
bool TokenUriMatches(const std::string& uri, const TokenUriFields& token);

// The token's own URI, as --list-tokens prints it.
std::string FormatTokenUri(const TokenUriFields& token);
