// A backup's documents as text, on every system alike: what a backup written on one reads as
// on another (numbers and flags by what they mean, not by a CK_ULONG's bytes), and the
// documents that a restore refuses; a token's serial as a folder's name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/backup/BackupFolder.h"
#include "cli/backup/BackupFormat.h"

namespace {

// Checks the text of a backup's documents mainly by a round trip: an object or a manifest is
// turned into text, read back and compared with what went in. The helpers build the input with
// numbers as the native bytes of a CK_ULONG, whose size and order differ between systems, which is
// why the text is also searched for plain numbers and booleans. Other checks feed in text that
// must be refused for the stated reason, and turn serials into folder names.
std::string Ulong(CK_ULONG value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(&bytes[0], &value, sizeof value);
    return bytes;
}

std::vector<SavedAttribute> PublicKey() {
    return {{CKA_CLASS, Ulong(CKO_PUBLIC_KEY)},   {CKA_TOKEN, std::string(1, '\1')},
            {CKA_PRIVATE, std::string(1, '\0')},   {CKA_KEY_TYPE, Ulong(CKK_RSA)},
            {CKA_ID, std::string("\x0a\x00", 2)},  {CKA_LABEL, "sign \xe5\xbc\xa0"},
            {CKA_MODULUS, std::string("\xc3\x00\xff", 3)}, {CKA_PUBLIC_EXPONENT, "\x01\x00\x01"}};
}

TEST(BackupFormatTest, AnObjectDocumentReadsBackAsItWasSavedAndSaysWhatItMeans) {
    BackupObject saved;
    saved.attributes = PublicKey();
    const std::string text = ObjectDocumentText(saved);
    // Another system's tool reads the class as a number and the flags as booleans.
    EXPECT_NE(std::string::npos, text.find("\"name\": \"CKA_CLASS\",\n      \"number\": 2")) << text;
    EXPECT_NE(std::string::npos, text.find("\"bool\": true")) << text;
    // All three bytes must be there, the zero in the middle too, in lower-case digits; upper case
    // is refused on reading.
    EXPECT_NE(std::string::npos, text.find("\"hex\": \"c300ff\"")) << text;
    EXPECT_NE(std::string::npos, text.find("\"class\": \"pubkey\"")) << text;

    BackupObject read;
    Words error;
    ASSERT_TRUE(ReadObjectDocument(text, read, error)) << error.English();
    // Fatal, because the loop below indexes both lists by the first one's size.
    ASSERT_EQ(saved.attributes.size(), read.attributes.size());
    for (std::size_t k = 0; k < saved.attributes.size(); ++k) {
        EXPECT_EQ(saved.attributes[k].type, read.attributes[k].type) << k;
        EXPECT_EQ(saved.attributes[k].value, read.attributes[k].value) << k;
    }
}

TEST(BackupFormatTest, ADocumentThatIsNotAsWrittenIsRefused) {
    struct Case {
        const char* text;
        const char* why;
    };
    // One fault each: JSON cut off, an array for an object, hex with an odd number of digits, hex
    // in upper case, and a class (type 0) of 3, which is a private key.
    for (const Case& c : {Case{"{\"attributes\": [", "it is no object of a backup"},
                          Case{"[]", "it is no object of a backup"},
                          Case{"{\"attributes\": [{\"type\": 17, \"hex\": \"abc\"}]}", "an attribute does not read"},
                          Case{"{\"attributes\": [{\"type\": 17, \"hex\": \"AB\"}]}", "an attribute does not read"},
                          Case{"{\"attributes\": [{\"type\": 0, \"number\": 3}]}",
                               "it holds neither a certificate nor a public key"}}) {
        BackupObject read;
        Words error;
        EXPECT_FALSE(ReadObjectDocument(c.text, read, error)) << c.text;
        EXPECT_EQ(c.why, error.English()) << c.text;
    }
}

TEST(BackupFormatTest, TheManifestNamesTheTokenAndEachFileWithItsHash) {
    BackupManifest manifest;
    manifest.token = {"velkor", "Orvan", "HalvexKey", "A1B2"};
    manifest.time = "2027-01-02T22:40:00Z";
    manifest.toolVersion = "1.0";
    BackupObject object;
    object.file = "01-cert.json";
    object.fileSha256 = "ab";
    object.derFile = "01-cert.der";
    object.derSha256 = "cd";
    manifest.objects = {object};
    BackupManifest read;
    Words error;
    ASSERT_TRUE(ReadManifest(ManifestText(manifest), read, error)) << error.English();
    EXPECT_EQ("A1B2", read.token.serial);
    EXPECT_EQ("HalvexKey", read.token.model);
    EXPECT_EQ(manifest.time, read.time);
    ASSERT_EQ(1u, read.objects.size());
    EXPECT_EQ("01-cert.der", read.objects[0].derFile);
    EXPECT_EQ("cd", read.objects[0].derSha256);

    std::string later = ManifestText(manifest);
    // 19 is the length of the text replaced, "format_version": 1 with its quotes. Only the number
    // changes, so the refusal is due to the version alone.
    later.replace(later.find("\"format_version\": 1"), 19, "\"format_version\": 2");
    EXPECT_FALSE(ReadManifest(later, read, error));
    EXPECT_EQ("its manifest.json is of another version of the format", error.English());
}

TEST(BackupFormatTest, ASerialBecomesAFoldersNameThatNamesNoOtherFolder) {
    EXPECT_EQ("A1B2-c_d.3", SafeFolderName("A1B2-c_d.3"));
    EXPECT_EQ("a_b_c_d", SafeFolderName("a/b\\c:d"));
    EXPECT_EQ("no-serial", SafeFolderName(""));
    // Two dots would name the parent folder, so they count as no serial at all.
    EXPECT_EQ("no-serial", SafeFolderName(".."));
    // Replaced byte by byte: the one character is three bytes in UTF-8, hence three underscores.
    EXPECT_EQ("___", SafeFolderName("\xe5\xbc\xa0"));
}

}  // namespace
