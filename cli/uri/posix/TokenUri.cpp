/*
 * Checks, matches and writes token URIs with p11-kit, after ReadTokenUriPath has accepted the
 * text. CheckTokenUri has p11-kit parse the URI and write it back, then compares the two readings;
 * TokenUriMatches makes that check again before it matches. The two format functions go the other
 * way, from a padded CK_TOKEN_INFO to a text.
 */
#include "cli/uri/TokenUri.h"

#include <p11-kit/uri.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/lang/Words.h"
#include "cli/uri/TokenUriSyntax.h"

namespace {

struct UriDeleter {
    void operator()(P11KitUri* uri) const { p11_kit_uri_free(uri); }
};
using UriPointer = std::unique_ptr<P11KitUri, UriDeleter>;

// p11-kit allocates the formatted text with malloc, so it takes free, not delete.
struct TextDeleter {
    void operator()(char* text) const { std::free(text); }
};

// Copies a text into a blank-padded Cryptoki field, as a module reports it.
template <std::size_t N>
void PadInto(unsigned char (&field)[N], const std::string& text) {
    // Cryptoki's text fields have no closing NUL: "Key" in a 32-byte label is followed by 29
    // blanks. A text longer than the field is cut to N bytes.
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

CK_TOKEN_INFO TokenInfoOf(const TokenUriFields& token) {
    CK_TOKEN_INFO info;
    // Clears the fields that are not filled below, such as flags and counters, which would
    // otherwise be indeterminate.
    std::memset(&info, 0, sizeof info);
    PadInto(info.label, token.label);
    PadInto(info.manufacturerID, token.manufacturer);
    PadInto(info.model, token.model);
    PadInto(info.serialNumber, token.serial);
    return info;
}

// The pointer is null when memory runs out, so callers look at `result` before they use it.
UriPointer Parse(const std::string& text, int& result) {
    UriPointer uri(p11_kit_uri_new());
    result = uri ? p11_kit_uri_parse(text.c_str(), P11_KIT_URI_FOR_ANY, uri.get()) : P11_KIT_URI_NO_MEMORY;
    return uri;
}

// An empty text stands for failure. CheckTokenUri then refuses the URI, as an empty text lacks the
// scheme.
std::string Format(P11KitUri* uri, P11KitUriType type) {
    char* text = nullptr;
    if (p11_kit_uri_format(uri, type, &text) != P11_KIT_URI_OK) return std::string();
    std::unique_ptr<char, TextDeleter> owned(text);
    // The std::string is built before `owned` frees the buffer.
    return text;
}

// The classes that a URI's "type" names.
bool KnownClass(CK_OBJECT_CLASS objectClass) {
    return objectClass == CKO_CERTIFICATE || objectClass == CKO_PRIVATE_KEY || objectClass == CKO_PUBLIC_KEY ||
           objectClass == CKO_SECRET_KEY || objectClass == CKO_DATA;
}

}  // namespace

bool CheckTokenUri(const std::string& uri, std::string& error) {
    TokenUriPath given;
    if (!ReadTokenUriPath(uri, given, error)) return false;
    int result = P11_KIT_URI_OK;
    UriPointer parsed = Parse(uri, result);
    if (result != P11_KIT_URI_OK) {
        error = Tr("'%s' is no PKCS#11 URI: %s", {uri, std::string(p11_kit_uri_message(result))}).Shown();
        return false;
    }
    // p11-kit matches only what it keeps of a token: the URI it writes back must give every
    // attribute given, with the same value, and nothing else.
    const std::string kept = Format(parsed.get(), P11_KIT_URI_FOR_TOKEN);
    TokenUriPath written;
    std::string unused;
    // Both sides are decoded, so a different order or percent-encoding does not count. An
    // attribute left out still differs from an empty one.
    const bool same = ReadTokenUriPath(kept, written, unused) && written.label == given.label &&
                      written.manufacturer == given.manufacturer && written.model == given.model &&
                      written.serial == given.serial;
    if (!same) {
        error = Tr("p11-kit reads '%s' as '%s': velkor-clean takes a URI only as it is written", {uri, kept}).Shown();
        return false;
    }
    return true;
}

bool TokenUriMatches(const std::string& uri, const TokenUriFields& token) {
    std::string error;
    if (!CheckTokenUri(uri, error)) return false;
    int result = P11_KIT_URI_OK;
    // Parsed again, since CheckTokenUri hands back only its verdict.
    UriPointer parsed = Parse(uri, result);
    if (result != P11_KIT_URI_OK) return false;
    CK_TOKEN_INFO info = TokenInfoOf(token);
    return p11_kit_uri_match_token_info(parsed.get(), &info) == 1;
}

std::string FormatObjectUri(const TokenUriFields& token, const ObjectUriFields& object) {
    UriPointer uri(p11_kit_uri_new());
    if (!uri) return std::string();
    *p11_kit_uri_get_token_info(uri.get()) = TokenInfoOf(token);
    // Copies, because a CK_ATTRIBUTE points to non-const data; they live until the URI is
    // formatted.
    std::string id = object.id, label = object.label;
    CK_OBJECT_CLASS objectClass = object.objectClass;
    CK_ATTRIBUTE attributes[] = {{CKA_ID, &id[0], id.size()},
                                 {CKA_LABEL, &label[0], label.size()},
                                 {CKA_CLASS, &objectClass, sizeof objectClass}};
    // In the order of `attributes`: an empty ID or label, or a class without a type, is not set at
    // all.
    const bool named[] = {!id.empty(), !label.empty(), KnownClass(objectClass)};
    for (std::size_t k = 0; k < 3; ++k) {
        if (named[k] && p11_kit_uri_set_attribute(uri.get(), &attributes[k]) != P11_KIT_URI_OK) return std::string();
    }
    return Format(uri.get(), P11_KIT_URI_FOR_OBJECT_ON_TOKEN);
}

// Empty if p11-kit cannot allocate or format the URI.
std::string FormatTokenUri(const TokenUriFields& token) {
    UriPointer uri(p11_kit_uri_new());
    if (!uri) return std::string();
    *p11_kit_uri_get_token_info(uri.get()) = TokenInfoOf(token);
    return Format(uri.get(), P11_KIT_URI_FOR_TOKEN);
}
