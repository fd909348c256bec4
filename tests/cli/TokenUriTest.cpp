// PKCS#11 URIs that name a token, held to one table on every system: through p11-kit on
// Linux, and read and written the same way on Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/TokenUri.h"

namespace {

// A token's own URI names it, whatever its texts hold: blanks, the URI's own delimiters,
// UTF-8, a label that fills its field.
TEST(TokenUriTest, ATokensOwnUriNamesItAndNoOther) {
    const std::vector<TokenUriFields> tokens = {
        {"velkor", "Maker", "Model", "S1"},
        {"a;b=c%d/e?f", "Maker", "Model", "S2"},
        {"\xe5\xbc\xa0\xe4\xbc\x9f token", "Maker", "Model", "S3"},
        {std::string(32, 'x'), "Maker", "Model", "S4"},
        {"", "Maker", "Model", "S5"},
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string uri = FormatTokenUri(tokens[i]);
        std::string error;
        ASSERT_TRUE(IsPkcs11Uri(uri)) << uri;
        ASSERT_TRUE(CheckTokenUri(uri, error)) << uri << ": " << error;
        for (std::size_t j = 0; j < tokens.size(); ++j) {
            EXPECT_EQ(i == j, TokenUriMatches(uri, tokens[j])) << uri << " against token " << j;
        }
    }
}

// As p11tool and p11-kit print them: every attribute in this order, everything but letters,
// digits and "-_." percent-encoded.
TEST(TokenUriTest, FormatsAsP11KitDoes) {
    EXPECT_EQ("pkcs11:model=SoftHSM%20v2;manufacturer=SoftHSM%20project;serial=1a2b;token=velkor",
              FormatTokenUri({"velkor", "SoftHSM project", "SoftHSM v2", "1a2b"}));
    EXPECT_EQ("pkcs11:model=;manufacturer=;serial=;token=x%3A%5B%5D%40%21%24%27%28%29%2A%2B%2C%3D%26%7E._-",
              FormatTokenUri({"x:[]@!$'()*+,=&~._-", "", "", ""}));
    EXPECT_EQ("pkcs11:model=;manufacturer=;serial=;token=%E5%BC%A0%20t", FormatTokenUri({"\xe5\xbc\xa0 t", "", "", ""}));
}

TEST(TokenUriTest, AnAttributeLeftOutMatchesAnyValue) {
    const TokenUriFields token{"velkor", "SoftHSM project", "SoftHSM v2", "1a2b"};
    EXPECT_TRUE(TokenUriMatches("pkcs11:", token));
    EXPECT_TRUE(TokenUriMatches("pkcs11:serial=1a2b", token));
    EXPECT_TRUE(TokenUriMatches("PKCS11:manufacturer=SoftHSM%20project;token=velkor", token));
    EXPECT_TRUE(TokenUriMatches("pkcs11:token=velkor%20%20", token));  // blanks pad a field
    EXPECT_FALSE(TokenUriMatches("pkcs11:serial=1A2B", token));
    EXPECT_FALSE(TokenUriMatches("pkcs11:token=velk", token));
    EXPECT_FALSE(IsPkcs11Uri("velkor"));
    EXPECT_FALSE(IsPkcs11Uri("pkcs11"));
}

struct RefusalCase {
    const char* uri;
    const char* error;  // a part of the message
};

// What the tool cannot honour is refused, never half-honoured.
TEST(TokenUriTest, RefusesWhatNamesMoreThanATokenOrDoesNotParse) {
    const RefusalCase cases[] = {
        {"pkcs11:token=a;object=key", "names more than a token"},
        {"pkcs11:token=a;id=%01", "names more than a token"},
        {"pkcs11:token=a;type=private", "names more than a token"},
        {"pkcs11:slot-id=3", "names more than a token"},
        {"pkcs11:library-description=x", "names more than a token"},
        {"pkcs11:token=a;x-vendor=1", "names more than a token"},
        {"pkcs11:token=a?module-name=softhsm2", "names more than a token"},
        {"pkcs11:token=a?pin-value=1234", "carries a PIN"},
        {"pkcs11:token=a?pin-source=file:/pin", "carries a PIN"},
        {"pkcs11:token=%zz", "is no PKCS#11 URI"},
        {"pkcs11:token", "is no PKCS#11 URI"},
    };
    for (const RefusalCase& c : cases) {
        std::string error;
        EXPECT_FALSE(CheckTokenUri(c.uri, error)) << c.uri;
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.uri << ": " << error;
    }
}

}  // namespace
