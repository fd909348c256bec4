// The token part of a pkcs11: URI (RFC 7512) read by its grammar alone, the same way on every
// system. p11-kit reads some URIs otherwise than they are written (it skips empty attributes,
// keeps the last of a repeated one, files what follows them as a query and matches without
// it), so both systems refuse those here first, each with a message that says what is wrong.
#pragma once
#include <optional>
#include <string>

// What a URI says of a token: each attribute it gives, percent-decoded and without the
// blanks that pad its field; one left out matches any value.
struct TokenUriPath {
    std::optional<std::string> label;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::optional<std::string> serial;
};

// Whether `uri` gives a PIN (pin-value or pin-source) anywhere, in its path or its query: a
// message then never repeats it.
bool UriCarriesPin(const std::string& uri);
// Why such a URI is refused, in words that repeat no part of it.
std::string UriPinRefusal();

// Reads `uri` into `path`. Refused, with why in `error`: anything but a path of token,
// manufacturer, model and serial attributes, each given once with a value that fits its
// field: an empty attribute, one without "=", a repeated one, a blank or control character,
// any query. A URI that carries a PIN is refused as such, before anything else, and its
// message does not repeat it.
bool ReadTokenUriPath(const std::string& uri, TokenUriPath& path, std::string& error);

// Every byte but letters, digits and "-_." as %XX, as p11-kit writes a URI's values.
std::string PercentEncoded(const std::string& text);
