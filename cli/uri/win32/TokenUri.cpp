// PKCS#11 URIs on Windows, where no build of p11-kit is at hand: read by the syntax that both
// systems share, matched on every attribute given, and written as p11-kit writes them on
// Linux (the same attributes, percent-encoding and order), held to the same tests.
#include "cli/uri/TokenUri.h"

#include "cli/uri/TokenUriSyntax.h"

namespace {

const char kScheme[] = "pkcs11:";

std::string PercentEncode(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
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

bool Matches(const std::optional<std::string>& given, const std::string& value) { return !given || *given == value; }

}  // namespace

bool CheckTokenUri(const std::string& uri, std::string& error) {
    TokenUriPath path;
    return ReadTokenUriPath(uri, path, error);
}

bool TokenUriMatches(const std::string& uri, const TokenUriFields& token) {
    TokenUriPath path;
    std::string error;
    if (!ReadTokenUriPath(uri, path, error)) return false;
    return Matches(path.label, token.label) && Matches(path.manufacturer, token.manufacturer) &&
           Matches(path.model, token.model) && Matches(path.serial, token.serial);
}

std::string FormatTokenUri(const TokenUriFields& token) {
    return std::string(kScheme) + "model=" + PercentEncode(token.model) +
           ";manufacturer=" + PercentEncode(token.manufacturer) + ";serial=" + PercentEncode(token.serial) +
           ";token=" + PercentEncode(token.label);
}
