/*
 * Checks, matches and writes RFC 7512 token URIs with p11-kit. CheckTokenUri refuses a URI that
 * carries a PIN or names more than a token; TokenUriMatches compares a URI with one token's
 * fields, and FormatTokenUri goes the other way, from fields to URI. The last two pass the fields
 * through TokenInfoOf, since p11-kit works on a CK_TOKEN_INFO. What p11-kit allocates is held in
 * unique_ptrs, so early returns free it.
 */
#include "cli/TokenUri.h"

#include <p11-kit/uri.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct UriDeleter {
    void operator()(P11KitUri* uri) const { p11_kit_uri_free(uri); }
};
using UriPointer = std::unique_ptr<P11KitUri, UriDeleter>;

struct TextDeleter {
    void operator()(char* text) const { std::free(text); }
};

// Folds ASCII capitals only, whatever the locale, so "PKCS11:token=a" matches too.
bool StartsWithScheme(const std::string& text) {
    const std::string scheme = P11_KIT_URI_SCHEME ":";
    if (text.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != scheme[i]) return false;
    }
    return true;
}

// Copies a text into a blank-padded Cryptoki field, as a module reports it.
template <std::size_t N>
void PadInto(unsigned char (&field)[N], const std::string& text) {
    // Blanks first, then the text over them, with no terminating NUL: "abc" in the 32-byte label
    // gives 3 letters and 29 blanks, and a longer text is cut at N.
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

CK_TOKEN_INFO TokenInfoOf(const TokenUriFields& token) {
    CK_TOKEN_INFO info;
    std::memset(&info, 0, sizeof info);
    PadInto(info.label, token.label);
    PadInto(info.manufacturerID, token.manufacturer);
    PadInto(info.model, token.model);
    PadInto(info.serialNumber, token.serial);
    return info;
}

// Check `result` before using the pointer: it is null when p11_kit_uri_new failed, which is
// reported as P11_KIT_URI_NO_MEMORY.
UriPointer Parse(const std::string& text, int& result) {
    UriPointer uri(p11_kit_uri_new());
    result = uri ? p11_kit_uri_parse(text.c_str(), P11_KIT_URI_FOR_ANY, uri.get()) : P11_KIT_URI_NO_MEMORY;
    return uri;
}

std::string Format(P11KitUri* uri, P11KitUriType type) {
    char* text = nullptr;
    if (p11_kit_uri_format(uri, type, &text) != P11_KIT_URI_OK) return std::string();
    std::unique_ptr<char, TextDeleter> owned(text);
    // The std::string is built before `owned` frees the buffer.
    return text;
}

}  // namespace

bool IsPkcs11Uri(const std::string& text) { return StartsWithScheme(text); }

bool CheckTokenUri(const std::string& uri, std::string& error) {
    int result = P11_KIT_URI_OK;
    UriPointer parsed = Parse(uri, result);
    if (result != P11_KIT_URI_OK) {
        error = "'" + uri + "' is no PKCS#11 URI: " + p11_kit_uri_message(result);
        return false;
    }
    if (p11_kit_uri_get_pin_value(parsed.get()) != nullptr || p11_kit_uri_get_pin_source(parsed.get()) != nullptr) {
        error = "the URI carries a PIN: velkor-clean asks for the PIN itself";
        return false;
    }
    // Anything the token part leaves out (an object, a slot, a module, an attribute p11-kit
    // does not know) would be ignored, and the token chosen could be another than meant.
    const bool onlyToken = p11_kit_uri_get_module_name(parsed.get()) == nullptr &&
                           p11_kit_uri_get_module_path(parsed.get()) == nullptr &&
                           !p11_kit_uri_any_unrecognized(parsed.get()) &&
                           Format(parsed.get(), P11_KIT_URI_FOR_ANY) == Format(parsed.get(), P11_KIT_URI_FOR_TOKEN);
    // For "pkcs11:token=a;object=b" the text for any URI keeps the object and the token's text
    // drops it, so the two differ and the URI is refused.
    if (!onlyToken) {
        error = "the URI names more than a token: velkor-clean takes token, manufacturer, model and serial";
        return false;
    }
    return true;
}

// A URI that does not parse matches no token. p11-kit compares only the attributes that the URI
// names, so one with just a serial ignores the label.
bool TokenUriMatches(const std::string& uri, const TokenUriFields& token) {
    int result = P11_KIT_URI_OK;
    UriPointer parsed = Parse(uri, result);
    if (result != P11_KIT_URI_OK) return false;
    CK_TOKEN_INFO info = TokenInfoOf(token);
    return p11_kit_uri_match_token_info(parsed.get(), &info) == 1;
}

std::string FormatTokenUri(const TokenUriFields& token) {
    UriPointer uri(p11_kit_uri_new());
    if (!uri) return std::string();
    *p11_kit_uri_get_token_info(uri.get()) = TokenInfoOf(token);
    return Format(uri.get(), P11_KIT_URI_FOR_TOKEN);
}
