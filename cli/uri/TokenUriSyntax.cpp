/*
 * Splits a PKCS#11 URI into its percent-decoded token attributes and refuses whatever goes beyond
 * them. ReadTokenUriPath checks in a fixed order (PIN, scheme, query, blanks, then each attribute
 * through ReadAttribute) and stops at the first failure. The PIN comes first because many of the
 * later messages quote the URI. After a refusal the output path may still hold the attributes read
 * before the failing one, so it counts only when the result is true.
 */
#include "cli/uri/TokenUriSyntax.h"

#include <cstddef>
#include <vector>

#include "cli/lang/Words.h"
#include "cli/uri/TokenUri.h"

namespace {

const char kScheme[] = "pkcs11:";
// sizeof counts the closing NUL too: 8 - 1 = 7 characters.
const std::size_t kSchemeLength = sizeof kScheme - 1;

// The attributes that name a CK_TOKEN_INFO field, and the field's size.
struct TokenAttribute {
    const char* name;
    // In bytes after decoding, not in characters: eleven three-byte UTF-8 characters make 33 and
    // no longer fit a label.
    std::size_t size;
    // A pointer to member lets ReadAttribute store any of the four values without a branch for
    // each name.
    std::optional<std::string> TokenUriPath::*value;
};
const TokenAttribute kTokenAttributes[] = {
    {"token", 32, &TokenUriPath::label},
    {"manufacturer", 32, &TokenUriPath::manufacturer},
    {"model", 16, &TokenUriPath::model},
    {"serial", 16, &TokenUriPath::serial},
};

// The name must match exactly, in case and without percent-encoding: "Token" and "%74oken" both
// give null, which ReadAttribute refuses. The pointer stays valid, since the table is static.
const TokenAttribute* TokenAttributeNamed(const std::string& name) {
    for (const TokenAttribute& attribute : kTokenAttributes) {
        if (name == attribute.name) return &attribute;
    }
    return nullptr;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%2F" becomes 2 * 16 + 15 = 47, a '/'. On false, `decoded` holds only what came before the bad
// escape.
bool PercentDecode(const std::string& text, std::string& decoded) {
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // The bounds are checked before each digit is read, so a text that ends in "%" or "%4"
        // fails instead of reading past its end.
        const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        decoded += static_cast<char>(high * 16 + low);
        // Steps over both digits, so decoded text is not decoded again: "%2541" gives "%41", not
        // "A".
        i += 2;
    }
    return true;
}

// A field's value without the blanks that pad it.
std::string WithoutPadding(std::string value) {
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// Keeps empty parts, which the reader needs to refuse them: "a;;b" gives three parts, and an empty
// text gives one empty part, not none.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool HasBlankOrControl(const std::string& text) {
    for (char c : text) {
        // Where char is signed, the bytes of a UTF-8 character are negative and would pass for
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// Quotes the whole URI, so it may be called only once UriCarriesPin has said no.
std::string NoUri(const std::string& uri, const Words& why) { return Tr("'%s' is no PKCS#11 URI: %s", {uri, why}).Shown(); }

// Whether an attribute's name, however it is written (its case, percent-encoding), names a PIN.
bool NamesPin(const std::string& attribute) {
    // Without an '=', find gives npos and the whole text is the name: a bare "pin-value" counts as
    // well.
    std::string name = attribute.substr(0, attribute.find('='));
    std::string decoded;
    // A name with a broken escape is compared as it is written.
    if (PercentDecode(name, decoded)) name = decoded;
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name == "pin-value" || name == "pin-source";
}

// A query could only add to the token: a module or a vendor's attribute, which p11-kit would
// not match (a PIN is refused before).
std::string WhyNoQuery(const std::string& query) {
    if (query.empty()) {
        return Tr("the URI ends in an empty query ('?'): velkor-clean takes token, manufacturer, model and serial, "
                  "and no query")
            .Shown();
    }
    return Tr("the URI names more than a token in a query: velkor-clean takes token, manufacturer, model and serial, "
              "and no query")
        .Shown();
}

// For "token=a;;model=b" the empty part has index 1 of 3, so it lies between two ';'.
Words WhereEmpty(std::size_t index, std::size_t count) {
    if (index == 0) return Tr("an empty attribute before the first ';'");
    if (index + 1 == count) return Tr("an empty attribute after the last ';'");
    return Tr("an empty attribute between two ';'");
}

// Reads one attribute of the path of `uri` into `path`.
bool ReadAttribute(const std::string& uri, const std::string& attribute, TokenUriPath& path, std::string& error) {
    // Only the first '=' separates: "token=a=b" gives the value "a=b".
    const std::size_t equals = attribute.find('=');
    if (equals == std::string::npos) {
        error = NoUri(uri, Tr("the attribute '%s' has no '='", {attribute}));
        return false;
    }
    if (equals == 0) {
        error = NoUri(uri, Tr("an attribute without a name"));
        return false;
    }
    const std::string name = attribute.substr(0, equals);
    const TokenAttribute* tokenAttribute = TokenAttributeNamed(name);
    if (tokenAttribute == nullptr) {
        error = Tr("the URI names more than a token (%s): velkor-clean takes token, manufacturer, model and serial",
                   {name})
                    .Shown();
        return false;
    }
    std::optional<std::string>& value = path.*(tokenAttribute->value);
    // The optional is set even by "token=", so a second token attribute is noticed although the
    // first was empty.
    if (value) {
        error = NoUri(uri, Tr("%s appears twice", {name}));
        return false;
    }
    std::string decoded;
    if (!PercentDecode(attribute.substr(equals + 1), decoded)) {
        error = NoUri(uri, Tr("the value of %s is not percent-encoded right", {name}));
        return false;
    }
    // Measured before the padding goes: 33 bytes are refused for a label even if the last one is a
    // blank.
    if (decoded.size() > tokenAttribute->size) {
        error = Tr("'%s' names no token: its %s has %s bytes, a token's at most %s",
                   {uri, name, std::to_string(decoded.size()), std::to_string(tokenAttribute->size)})
                    .Shown();
        return false;
    }
    // Trailing blanks go because the token's own texts come without them; otherwise a padded value
    // would match no token.
    value = WithoutPadding(decoded);
    return true;
}

}  // namespace

// Folds ASCII capitals by hand, apart from any locale. Only the input is folded, so kScheme has to
// stay in lower case.
bool IsPkcs11Uri(const std::string& text) {
    if (text.size() < kSchemeLength) return false;
    for (std::size_t i = 0; i < kSchemeLength; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) return false;
    }
    return true;
}

std::string UriPinRefusal() { return Tr("the URI carries a PIN: velkor-clean asks for the PIN itself").Shown(); }

// Every part between the delimiters of a path and a query counts, wherever it stands: a PIN
// after a second '?' or an '&' in the path is a PIN all the same.
bool UriCarriesPin(const std::string& uri) {
    // Without a ':' find gives npos, and npos + 1 wraps to 0: the whole text is searched, even if
    // it is no URI.
    std::string rest = uri.substr(uri.find(':') + 1);  // after the scheme
    for (char& c : rest) {
        if (c == '?' || c == '&') c = ';';
    }
    for (const std::string& attribute : Split(rest, ';')) {
        if (NamesPin(attribute)) return true;
    }
    return false;
}

bool ReadTokenUriPath(const std::string& uri, TokenUriPath& path, std::string& error) {
    path = TokenUriPath();
    // First of all, so that no message repeats a URI that holds a PIN.
    if (UriCarriesPin(uri)) {
        error = UriPinRefusal();
        return false;
    }
    if (!IsPkcs11Uri(uri)) {
        error = NoUri(uri, Tr("it does not start with pkcs11:"));
        return false;
    }
    const std::string rest = uri.substr(kSchemeLength);
    const std::size_t question = rest.find('?');
    if (question != std::string::npos) {
        error = WhyNoQuery(rest.substr(question + 1));
        return false;
    }
    // p11-kit drops blanks and line breaks wherever they stand, even inside a name.
    if (HasBlankOrControl(uri)) {
        error = NoUri(uri, Tr("a blank or control character that is not percent-encoded (a blank is %%20)"));
        return false;
    }
    // "pkcs11:" alone gives no attribute and so matches any token. Split would return one empty
    // part here, which the loop would refuse.
    if (rest.empty()) return true;

    const std::vector<std::string> attributes = Split(rest, ';');
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].empty()) {
            error = NoUri(uri, WhereEmpty(i, attributes.size()));
            return false;
        }
        if (!ReadAttribute(uri, attributes[i], path, error)) return false;
    }
    return true;
}

// "My Key" becomes "My%20Key". PercentDecode gives back the same bytes.
std::string PercentEncoded(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        // Unsigned, so that the shift below gives an index from 0 to 15: 0xC3 is written as "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool verbatim = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                              (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.';
        if (verbatim) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0xF];
        }
    }
    return encoded;
}
