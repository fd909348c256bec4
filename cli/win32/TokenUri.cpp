// PKCS#11 URIs on Windows, where no build of p11-kit is at hand: the token part of RFC 7512
// as p11-kit reads and writes it on Linux (the same attributes, the same percent-encoding
// and order, the same refusals), held to the same tests.
#include "cli/TokenUri.h"

#include <cstddef>
#include <vector>

namespace {

const char kScheme[] = "pkcs11:";
// Without the closing NUL: 8 - 1 = 7, the index of the first character after the ':'.
const std::size_t kSchemeLength = sizeof kScheme - 1;

// The sizes of the CK_TOKEN_INFO fields that the attributes name.
constexpr std::size_t kLabelSize = 32;
constexpr std::size_t kManufacturerSize = 32;
constexpr std::size_t kModelSize = 16;
constexpr std::size_t kSerialSize = 16;

// What Parse has read. The flags tell an attribute left out from an empty one: "serial=" sets
// hasSerial and matches only a token whose serial is empty.
struct ParsedUri {
    // An attribute left out matches any value.
    bool hasLabel = false, hasManufacturer = false, hasModel = false, hasSerial = false;
    // Percent-decoded and without padding, ready to compare; a text counts only if its flag is
    // set.
    TokenUriFields fields;
};

// 0 to 15, or -1 for any other character, the end of a C string included.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works on bytes, not characters: "%C3%A9" gives the two bytes 0xC3 (12 * 16 + 3 = 195) and 0xA9.
// On false, `decoded` is left with the part before the bad escape.
bool PercentDecode(const std::string& text, std::string& decoded) {
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // A digit that would lie past the end counts as -1, so a cut-off "%4" is refused without
        // reading beyond the text.
        const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        decoded += static_cast<char>(high * 16 + low);
        // The loop's own step passes the last digit; with less, the digits would be added again as
        // plain text.
        i += 2;
    }
    return true;
}

std::string PercentEncode(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        // A negative char would shift to a negative index into kDigits.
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

// A field's value without the blanks that pad it.
std::string WithoutPadding(std::string value) {
    while (!value.empty() && value.back() == ' ') value.pop_back();
    // Blanks at the front or inside stay; a text of blanks alone becomes empty.
    return value;
}

// Only kToken lets a URI through. Parse fills `why` for kNotAUri alone; CheckTokenUri has fixed
// words for the other two refusals.
enum class ParseResult { kToken, kNotAUri, kMoreThanAToken, kCarriesAPin };

// An empty text gives one empty part, so Parse calls this only for a path or query that is not
// empty.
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

// Reads the path, then the query. A malformed attribute ends the reading at once, while one that
// goes beyond a token only sets a flag, so that the query is still read and a PIN there decides
// the result. `parsed` may be half filled on any result but kToken.
ParseResult Parse(const std::string& uri, ParsedUri& parsed, std::string& why) {
    if (!IsPkcs11Uri(uri)) {
        why = "it does not start with pkcs11:";
        return ParseResult::kNotAUri;
    }
    const std::string rest = uri.substr(kSchemeLength);
    const std::size_t question = rest.find('?');
    // Without a '?', `question` is npos and the path is all of `rest`.
    const std::string path = rest.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : rest.substr(question + 1);

    bool moreThanAToken = false;
    // "pkcs11:" alone sets no flag and is a kToken that matches any token.
    if (!path.empty()) {
        for (const std::string& attribute : Split(path, ';')) {
            const std::size_t equals = attribute.find('=');
            if (equals == std::string::npos) {
                why = "an attribute without a value";
                return ParseResult::kNotAUri;
            }
            const std::string name = attribute.substr(0, equals);
            std::string value;
            // Decoded even if the name turns out unknown: "object=%zz" is kNotAUri, while
            // "object=x" is kMoreThanAToken.
            if (!PercentDecode(attribute.substr(equals + 1), value)) {
                why = "a value that is not percent-encoded right";
                return ParseResult::kNotAUri;
            }
            // Each row ties a name to its size, flag and text, so that the loop below handles the
            // four alike. A new attribute needs a row here and a test in TokenUriMatches.
            const struct {
                const char* name;
                std::size_t size;
                bool ParsedUri::*has;
                std::string TokenUriFields::*field;
            } kTokenAttributes[] = {
                {"token", kLabelSize, &ParsedUri::hasLabel, &TokenUriFields::label},
                {"manufacturer", kManufacturerSize, &ParsedUri::hasManufacturer, &TokenUriFields::manufacturer},
                {"model", kModelSize, &ParsedUri::hasModel, &TokenUriFields::model},
                {"serial", kSerialSize, &ParsedUri::hasSerial, &TokenUriFields::serial},
            };
            bool known = false;
            for (const auto& tokenAttribute : kTokenAttributes) {
                if (name != tokenAttribute.name) continue;
                known = true;
                // A value longer than its field could name no token.
                if (value.size() > tokenAttribute.size) moreThanAToken = true;
                parsed.*(tokenAttribute.has) = true;
                // The size was checked with the blanks still on; the token's texts have none, so
                // they go before comparing.
                parsed.fields.*(tokenAttribute.field) = WithoutPadding(value);
            }
            if (!known) moreThanAToken = true;
        }
    }
    if (!query.empty()) {
        for (const std::string& attribute : Split(query, '&')) {
            const std::string name = attribute.substr(0, attribute.find('='));
            // Comes before the flag's result: a query with a module attribute and then a PIN is
            // still kCarriesAPin.
            if (name == "pin-value" || name == "pin-source") return ParseResult::kCarriesAPin;
            moreThanAToken = true;
        }
    }
    return moreThanAToken ? ParseResult::kMoreThanAToken : ParseResult::kToken;
}

}  // namespace

// "PKCS11:" passes too: capitals are folded one by one, and digits and the ':' compare as they
// are.
bool IsPkcs11Uri(const std::string& text) {
    if (text.size() < kSchemeLength) return false;
    for (std::size_t i = 0; i < kSchemeLength; ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) return false;
    }
    return true;
}

bool CheckTokenUri(const std::string& uri, std::string& error) {
    ParsedUri parsed;
    std::string why;
    switch (Parse(uri, parsed, why)) {
    case ParseResult::kToken:
        return true;
    case ParseResult::kNotAUri:
        error = "'" + uri + "' is no PKCS#11 URI: " + why;
        return false;
    case ParseResult::kCarriesAPin:
        // The URI is not quoted here, since the message would then show the PIN.
        error = "the URI carries a PIN: velkor-clean asks for the PIN itself";
        return false;
    case ParseResult::kMoreThanAToken:
        // Leaves the switch for the message below.
        break;
    }
    error = "the URI names more than a token: velkor-clean takes token, manufacturer, model and serial";
    return false;
}

// Any result but kToken matches nothing. Each attribute given must equal the token's text byte for
// byte, case included; "pkcs11:model=X" leaves the other three open.
bool TokenUriMatches(const std::string& uri, const TokenUriFields& token) {
    ParsedUri parsed;
    std::string why;
    if (Parse(uri, parsed, why) != ParseResult::kToken) return false;
    return (!parsed.hasLabel || parsed.fields.label == token.label) &&
           (!parsed.hasManufacturer || parsed.fields.manufacturer == token.manufacturer) &&
           (!parsed.hasModel || parsed.fields.model == token.model) &&
           (!parsed.hasSerial || parsed.fields.serial == token.serial);
}

// Writes all four attributes, even empty ones. A token without a serial gets "serial=", which
// Parse reads as given and empty, so the URI does not match a token that has one.
std::string FormatTokenUri(const TokenUriFields& token) {
    return std::string(kScheme) + "model=" + PercentEncode(token.model) +
           ";manufacturer=" + PercentEncode(token.manufacturer) + ";serial=" + PercentEncode(token.serial) +
           ";token=" + PercentEncode(token.label);
}
