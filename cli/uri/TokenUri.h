// PKCS#11 URIs (RFC 7512) that name a token: on Linux through p11-kit's parser and matcher,
// whose Cryptoki header only cli/uri/posix/TokenUri.cpp sees; on Windows read alike. Both
// refuse first what TokenUriSyntax.h does not read as a token's attributes alone.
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
// names objects, a module or a PIN, or one that a reader would take otherwise than it is
// written, is refused, not half-honoured: the tool takes a token.
bool CheckTokenUri(const std::string& uri, std::string& error);

// Whether the token with these texts has every attribute that `uri` gives; never for a URI
// that CheckTokenUri refuses.
bool TokenUriMatches(const std::string& uri, const TokenUriFields& token);

// The token's own URI, as --list-tokens prints it.
std::string FormatTokenUri(const TokenUriFields& token);

// What a URI names of an object: its CKA_ID's and CKA_LABEL's bytes, and its CKA_CLASS (a
// class that a URI has no type for is left out, as an object without a label or an ID).
struct ObjectUriFields {
    std::string id;
    std::string label;
    unsigned long objectClass = 0;
};

// The object's own URI on that token, for another tool to find it by, as p11-kit writes one.
std::string FormatObjectUri(const TokenUriFields& token, const ObjectUriFields& object);
