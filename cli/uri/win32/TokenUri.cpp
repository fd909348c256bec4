// PKCS#11 URIs on Windows, where no build of p11-kit is at hand: read by the syntax that both
// systems share, matched on every attribute given, and written as p11-kit writes them on
// Linux (the same attributes, percent-encoding and order), held to the same tests.
#include "cli/uri/TokenUri.h"

#include "cli/uri/TokenUriSyntax.h"

namespace {

const char kScheme[] = "pkcs11:";

// A URI's type for a class; none for a class the standard gives it none.
const char* TypeOf(unsigned long objectClass) {
    switch (objectClass) {
    case 0:
        return "data";
    case 1:
        return "cert";
    case 2:
        return "public";
    case 3:
        return "private";
    case 4:
        return "secret-key";
    default:
        return nullptr;
    }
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
    return std::string(kScheme) + "model=" + PercentEncoded(token.model) +
           ";manufacturer=" + PercentEncoded(token.manufacturer) + ";serial=" + PercentEncoded(token.serial) +
           ";token=" + PercentEncoded(token.label);
}

std::string FormatObjectUri(const TokenUriFields& token, const ObjectUriFields& object) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string uri = FormatTokenUri(token);
    if (!object.id.empty()) {
        // Every byte of an ID is encoded: it is binary.
        uri += ";id=";
        for (const char c : object.id) {
            const auto byte = static_cast<unsigned char>(c);
            uri += '%';
            uri += kDigits[byte >> 4];
            uri += kDigits[byte & 0xF];
        }
    }
    if (!object.label.empty()) uri += ";object=" + PercentEncoded(object.label);
    const char* type = TypeOf(object.objectClass);
    if (type != nullptr) uri += std::string(";type=") + type;
    return uri;
}
