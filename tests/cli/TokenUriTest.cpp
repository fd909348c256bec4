// PKCS#11 URIs that name a token, held to one table on every system: through p11-kit on
// Linux, and read and written the same way on Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/uri/TokenUri.h"
#include "cli/uri/TokenUriSyntax.h"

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

// An object's URI, for another tool to find the object by: its token's, then its ID (every
// byte encoded), its label and its type, as p11-kit writes them; what it lacks is left out.
TEST(TokenUriTest, AnObjectsUriAddsItsIdLabelAndTypeAsP11KitWritesThem) {
    const TokenUriFields token{"velkor", "SoftHSM project", "SoftHSM v2", "1a2b"};
    const std::string tokenUri = "pkcs11:model=SoftHSM%20v2;manufacturer=SoftHSM%20project;serial=1a2b;token=velkor";
    const struct {
        ObjectUriFields object;
        const char* rest;
    } cases[] = {
        {{"\x01\xab" "a", "sign key/2024 ~x;=\xe5\xbc\xa0", 3},
         ";id=%01%AB%61;object=sign%20key%2F2024%20%7Ex%3B%3D%E5%BC%A0;type=private"},
        {{"\x14", "sign-2024", 1}, ";id=%14;object=sign-2024;type=cert"},
        {{"\x14", "", 2}, ";id=%14;type=public"},
        {{"", "settings", 0}, ";object=settings;type=data"},
        {{std::string(1, '\0'), "aes", 4}, ";id=%00;object=aes;type=secret-key"},
        {{"\x01", "vendor's", 0x80000001UL}, ";id=%01;object=vendor%27s"},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenUri + c.rest, FormatObjectUri(token, c.object));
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

// A token is chosen only when every attribute given has its value, in whatever order.
TEST(TokenUriTest, EveryAttributeGivenMustMatch) {
    const TokenUriFields token{"velkor", "SoftHSM project", "SoftHSM v2", "1a2b"};
    const struct {
        const char* uri;
        bool matches;
    } cases[] = {
        {"pkcs11:token=velkor;serial=1a2b", true},
        {"pkcs11:serial=1a2b;token=velkor", true},
        {"pkcs11:model=SoftHSM%20v2;manufacturer=SoftHSM%20project;serial=1a2b;token=velkor", true},
        {"pkcs11:token=velkor;serial=0000", false},
        {"pkcs11:serial=0000;token=velkor", false},
        {"pkcs11:token=velkor;serial=", false},
        {"pkcs11:token=other;serial=1a2b", false},
        {"pkcs11:model=SoftHSM%20v2;manufacturer=Other;serial=1a2b;token=velkor", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.matches, TokenUriMatches(c.uri, token)) << c.uri;
    }
}

struct RefusalCase {
    const char* uri;
    const char* error;  // a part of the message
};

// What the tool cannot honour is refused, never half-honoured, and then matches no token,
// not even one that the attributes around the fault would name. p11-kit skips an empty
// attribute, keeps the last of a repeated one, files what follows them as a query and
// matches without it: its reader must refuse those as the Windows reader does.
TEST(TokenUriTest, RefusesWhatNamesMoreThanATokenOrDoesNotParse) {
    const std::vector<TokenUriFields> tokens = {
        {"user", "Maker", "Model", "1234"}, {"user", "Maker", "Model", "0000"}, {"backup", "Maker", "Model", "0000"},
        {"a", "Maker", "Model", "0000"},    {"b", "Maker", "Model", "0000"},
    };
    const RefusalCase cases[] = {
        {"pkcs11:token=user;;serial=0000", "an empty attribute between two ';'"},
        {"pkcs11:;token=backup", "an empty attribute before the first ';'"},
        {"pkcs11:token=a;", "an empty attribute after the last ';'"},
        {"pkcs11:;", "an empty attribute"},
        {"pkcs11:token=a;token=b", "token appears twice"},
        {"pkcs11:serial=0000;token=a;serial=0000", "serial appears twice"},
        {"pkcs11:token=a?", "an empty query"},
        {"pkcs11:?", "an empty query"},
        {"pkcs11:token=a?serial=0000", "names more than a token in a query"},
        {"pkcs11:token=a?x-vendor=1", "names more than a token in a query"},
        {"pkcs11:token=a?module-path=/usr/lib/softhsm/libsofthsm2.so", "names more than a token in a query"},
        {"pkcs11:token=a?module-name=x&pin-value=1234", "carries a PIN"},
        {"pkcs11:token=user b", "a blank or control character"},  // p11-kit would read "userb"
        {"pkcs11:tok en=a", "a blank or control character"},      // and this as token=a
        {"pkcs11:token=a\nb", "a blank or control character"},
        {"pkcs11:=a", "an attribute without a name"},
        {"pkcs11:serial=00000000000000000", "names no token: its serial has 17 bytes, a token's at most 16"},
        {"pkcs11:token=a;object=key", "names more than a token"},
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
        {"pkcs11:token", "is no PKCS#11 URI: the attribute 'token' has no '='"},
    };
    for (const RefusalCase& c : cases) {
        std::string error;
        EXPECT_FALSE(CheckTokenUri(c.uri, error)) << c.uri;
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.uri << ": " << error;
        for (const TokenUriFields& token : tokens) {
            EXPECT_FALSE(TokenUriMatches(c.uri, token)) << c.uri << " against " << token.label << ", " << token.serial;
        }
    }
}

// A PIN goes into no message, wherever the URI gives it (path or query, in any case or
// percent-encoding) and whatever else is wrong with the URI; a label that only reads like
// one is no PIN.
TEST(TokenUriTest, ARefusalNeverRepeatsAPin) {
    const char* const withPin[] = {
        "pkcs11:token=a b?pin-value=1234",
        "pkcs11:;token?pin-source=file:/1234",
        "pkcs11:token=x;token=y;pin-value=1234",
        "pkcs11:;pin-value=1234",
        "pkcs11:pin-value=1234",
        "PKCS11:token=a;pin-source=file:/1234",
        "pkcs11:token=%zz;PIN-VALUE=1234",
        "pkcs11:token=a;pin%2Dvalue=1234",
        "pkcs11:serial=00000000000000000;pin-value=1234",
        "pkcs11:tok en=a;pin-value=1234",
        "pkcs11:token=a;object=key;pin-value=1234",
        "pkcs11:token=a?module-name=x?pin-value=1234",
        "pkcs11:token=a&pin-value=1234",
    };
    for (const char* uri : withPin) {
        std::string error;
        EXPECT_TRUE(UriCarriesPin(uri)) << uri;
        EXPECT_FALSE(CheckTokenUri(uri, error)) << uri;
        EXPECT_NE(std::string::npos, error.find("carries a PIN")) << uri << ": " << error;
        EXPECT_EQ(std::string::npos, error.find("1234")) << uri << ": " << error;
    }
    for (const char* uri : {"pkcs11:token=pin-value", "pkcs11:token=a%3Bpin-value%3D1234", "pkcs11:serial=pin-source"}) {
        std::string error;
        EXPECT_FALSE(UriCarriesPin(uri)) << uri;
        EXPECT_TRUE(CheckTokenUri(uri, error)) << uri << ": " << error;
    }
}

}  // namespace
