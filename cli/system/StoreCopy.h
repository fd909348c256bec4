// A copy of a token's certificate in the system's certificate store (on Windows the current
// user's "My"), tied to the token's key through its key-provider property.
#pragma once
#include <string>

struct StoreCopy {
    std::string sha1;       // the certificate's SHA-1 hash in hex, as Windows names the copy
    std::string provider;   // the CSP that holds its key
    std::string container;  // the key's container
};
