#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "LoadedModule.h"
#include "testtoken/TokenFile.h"

using namespace testtoken;
using testtoken_tests::TempPath;
using ::testing::ElementsAre;

namespace {

using Bytes = std::vector<unsigned char>;

// Field by field, so that a field both Format and Parse forget still shows.
void ExpectSameFile(const TokenFile& expected, const TokenFile& actual) {
    EXPECT_EQ(expected.searchBatch, actual.searchBatch);
    EXPECT_EQ(expected.searchRepeat, actual.searchRepeat);
    EXPECT_EQ(expected.userLoggedIn, actual.userLoggedIn);
    EXPECT_EQ(expected.moduleThread, actual.moduleThread);
    EXPECT_EQ(expected.staleSessions, actual.staleSessions);
    ASSERT_EQ(expected.slots.size(), actual.slots.size());
    for (size_t i = 0; i < expected.slots.size(); ++i) {
        const Slot& e = expected.slots[i];
        const Slot& a = actual.slots[i];
        EXPECT_EQ(std::tie(e.id, e.token, e.label, e.pin, e.pinState, e.triesLeft, e.maxTries, e.minPin, e.maxPin),
                  std::tie(a.id, a.token, a.label, a.pin, a.pinState, a.triesLeft, a.maxTries, a.minPin, a.maxPin))
            << "slot " << i;
    }
    ASSERT_EQ(expected.objects.size(), actual.objects.size());
    for (size_t i = 0; i < expected.objects.size(); ++i) {
        const Object& e = expected.objects[i];
        const Object& a = actual.objects[i];
        EXPECT_EQ(std::tie(e.handle, e.slot, e.objectClass, e.id, e.label, e.value, e.isPrivate, e.reportedLengths),
                  std::tie(a.handle, a.slot, a.objectClass, a.id, a.label, a.value, a.isPrivate, a.reportedLengths))
            << "object " << i;
    }
    ASSERT_EQ(expected.faults.size(), actual.faults.size());
    for (size_t i = 0; i < expected.faults.size(); ++i) {
        const Fault& e = expected.faults[i];
        const Fault& a = actual.faults[i];
        EXPECT_EQ(std::tie(e.call, e.skip, e.times, e.rv, e.signal, e.alsoDestroys),
                  std::tie(a.call, a.skip, a.times, a.rv, a.signal, a.alsoDestroys))
            << "fault " << i;
    }
}

// Every field away from its default, and text that needs quoting.
TokenFile RichFile() {
    TokenFile file;
    file.searchBatch = 7;
    file.searchRepeat = true;
    file.userLoggedIn = true;
    file.moduleThread = true;
    file.staleSessions = true;

    Slot first;
    first.id = 0;
    first.label = "Token #1 \"main\" C:\\keys";
    first.pin = "  12 34 ";
    first.pinState = "expired";
    first.triesLeft = 1;
    first.maxTries = 10;
    first.minPin = 6;
    first.maxPin = 12;
    Slot second;
    second.id = 0xFFFFFFFFUL;
    second.token = "unrecognized";
    second.label = "\xB9\xA4\xC9\xCC\xD2\xF8\xD0\xD0\x5C";  // GBK text ending in a 0x5C trail byte
    second.pin = "";
    second.pinState = "locked";
    file.slots = {first, second};

    Object certificate;
    certificate.handle = 1;
    certificate.objectClass = CKO_CERTIFICATE;
    certificate.id = Bytes{0x01, 0xA2};
    certificate.label = "Alice Tester";
    certificate.value = Bytes{0x30, 0x82, 0x00, 0xFF};
    certificate.isPrivate = false;
    Object bare;  // no class, no id, no label, no value
    bare.handle = 2;
    bare.slot = 0xFFFFFFFFUL;
    Object odd;
    odd.handle = 0x80000000UL;
    odd.objectClass = CKO_VENDOR_DEFINED | 1;
    odd.id = Bytes{};
    odd.label = "line\x01" "break\x7F";
    odd.value = Bytes{};
    odd.isPrivate = true;
    odd.reportedLengths = {{CKA_CLASS, 0}, {CKA_ID, 0xFFFFFFFFUL}, {CKA_LABEL, 100}, {CKA_VALUE, 2},
                           {CKA_CERTIFICATE_TYPE, 3}};
    file.objects = {certificate, bare, odd};

    Fault login;
    login.call = "C_Login";
    login.times = 1;
    login.rv = CKR_PIN_INCORRECT;
    Fault vendor;
    vendor.call = "C_FindObjects";
    vendor.skip = 3;
    vendor.rv = CKR_VENDOR_DEFINED | 0x42;
    Fault takesMore;
    takesMore.call = "C_DestroyObject";
    takesMore.alsoDestroys = 7;
    file.faults = {login, vendor, takesMore};
    return file;
}

TEST(TokenFile, FormatThenParseGivesBackEveryField) {
    TokenFile original = RichFile();
    std::string text = FormatTokenFile(original);
    TokenFile parsed;
    std::string error;
    ASSERT_TRUE(ParseTokenFile(text, parsed, error)) << error << "\n" << text;
    ExpectSameFile(original, parsed);
    // Formatting the parsed copy must reproduce the text exactly, so repeated load and save cycles
    // do not drift.
    EXPECT_EQ(text, FormatTokenFile(parsed));
}

TEST(TokenFile, ParsesTheDocumentedLayoutWithComments) {
    // Mixes the accepted spellings: CRLF line ends, comments after headers and values, handles in
    // decimal and hex, and a class by name and by number.
    const std::string text =
        "# a demo token\r\n"
        "[module]\r\n"
        "search_batch = 50\r\n"
        "search_repeat = no\r\n"
        "user_logged_in = no\r\n"
        "\r\n"
        "[slot 0]\r\n"
        "token = present\r\n"
        "label = Orvan Bank Token\r\n"
        "pin = 12345678\r\n"
        "pin_state = ok\r\n"
        "tries_left = 3\r\n"
        "min_pin = 4\r\n"
        "max_pin = 8\r\n"
        "\r\n"
        "[object 1]          # the object's handle\r\n"
        "slot = 0\r\n"
        "class = certificate # data | certificate | ...\r\n"
        "id = 01a2           # hex\r\n"
        "label = Alice Tester\r\n"
        "private = no\r\n"
        "value = 3082\r\n"
        "length.id = 4294967295\r\n"
        "\r\n"
        "[object 0x2]\r\n"
        "class = 0x80000001\r\n"
        "id =\r\n"
        "\r\n"
        "[fault]\r\n"
        "call = C_Login\r\n"
        "skip = 0\r\n"
        "times = 1\r\n"
        "rv = 0xA0\r\n";
    TokenFile file;
    std::string error;
    ASSERT_TRUE(ParseTokenFile(text, file, error)) << error;

    EXPECT_EQ(50u, file.searchBatch);
    ASSERT_EQ(1u, file.slots.size());
    EXPECT_EQ("Orvan Bank Token", file.slots[0].label);
    EXPECT_EQ("12345678", file.slots[0].pin);
    ASSERT_EQ(2u, file.objects.size());
    const Object& certificate = file.objects[0];
    EXPECT_EQ(CK_OBJECT_CLASS{CKO_CERTIFICATE}, certificate.objectClass);
    EXPECT_EQ((Bytes{0x01, 0xA2}), certificate.id);
    EXPECT_EQ("Alice Tester", certificate.label);
    EXPECT_EQ(false, certificate.isPrivate);
    EXPECT_EQ((Bytes{0x30, 0x82}), certificate.value);
    // at() throws when the key is missing, which fails the test instead of quietly adding a zero
    // entry as operator[] would.
    EXPECT_EQ(0xFFFFFFFFUL, certificate.reportedLengths.at(CKA_ID));
    const Object& vendor = file.objects[1];
    EXPECT_EQ(2u, vendor.handle);
    EXPECT_EQ(CK_OBJECT_CLASS{0x80000001UL}, vendor.objectClass);
    EXPECT_EQ(Bytes{}, vendor.id) << "\"id =\" is an empty identifier, not a missing one";
    EXPECT_FALSE(vendor.label.has_value());
    EXPECT_FALSE(vendor.value.has_value());
    EXPECT_FALSE(vendor.isPrivate.has_value());
    ASSERT_EQ(1u, file.faults.size());
    EXPECT_EQ("C_Login", file.faults[0].call);
    // The rv line gives 0xA0, the numeric value of this constant.
    EXPECT_EQ(CKR_PIN_INCORRECT, file.faults[0].rv);
}

TEST(TokenFile, PrivateDefaultsToTrueForPrivateAndSecretKeysOnly) {
    const std::pair<std::optional<CK_OBJECT_CLASS>, bool> cases[] = {
        {CKO_PRIVATE_KEY, true}, {CKO_SECRET_KEY, true},   {CKO_PUBLIC_KEY, false},
        {CKO_CERTIFICATE, false}, {CKO_DATA, false},       {std::nullopt, false},
    };
    for (const auto& [objectClass, expected] : cases) {
        Object object;
        object.objectClass = objectClass;
        // 999 only labels the case without a class in a failure message.
        EXPECT_EQ(expected, IsPrivate(object)) << (objectClass ? *objectClass : 999);
        // Storing the opposite of the default proves the explicit value overrides it in both
        // directions.
        object.isPrivate = !expected;
        EXPECT_EQ(!expected, IsPrivate(object)) << "the file's value wins";
    }
}

TEST(TokenFile, ParseErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[module]\nsearch_batch = 1\nbogus = 2\n", "line 3: unknown key \"bogus\""},
        {"[module]\n\n[slots 0]\n", "line 3: unknown section \"slots 0\""},
        {"[widget]\n", "line 1: unknown section \"widget\""},
        {"[object 1]\nid = 0g\n", "line 2: \"0g\" is not hex bytes"},
        {"[object 1]\nvalue = 308\n", "line 2: \"308\" is not hex bytes"},
        {"[object 1]\n[object 2]\n[object 1]\n", "line 3: duplicate object handle 1"},
        {"[object 0]\n", "line 1: object handle 0 is not a handle"},
        {"[slot 3]\n[slot 3]\n", "line 2: duplicate slot 3"},
        {"[slot 0]\ntries_left = three\n", "line 2: \"three\" is not a number"},
        {"[slot 0]\nmin_pin = 4294967296\n", "line 2: \"4294967296\" is not a number"},
        {"[slot 0]\nmax_pin = -1\n", "line 2: \"-1\" is not a number"},
        {"[slot 0]\ntoken = gone\n", "line 2: \"gone\" is not a known state"},
        {"[slot 0]\npin_state = blocked\n", "line 2: \"blocked\" is not a known state"},
        {"[slot 0]\nlabel = a\nlabel = b\n", "line 3: duplicate key \"label\""},
        {"[slot 0]\nlabel = \"open\n", "line 2: bad quoted text"},
        {"[slot 0]\nlabel = \"bad \\q\"\n", "line 2: bad quoted text"},
        {"[module]\nsearch_repeat = maybe\n", "line 2: \"maybe\" is not yes or no"},
        {"[object 1]\nclass = certificates\n", "line 2: \"certificates\" is not a class"},
        {"[object 1]\nlength.colour = 4\n", "line 2: unknown key \"length.colour\""},
        {"search_batch = 1\n", "line 1: \"search_batch\" outside a section"},
        {"[module]\njust words\n", "line 2: expected \"key = value\""},
        {"[module\n", "line 1: missing ']'"},
        {"[fault]\nskip = 1\n\n[module]\n", "line 1: fault without call"},
        {"[module]\n[fault]\nrv = 5\n", "line 2: fault without call"},
    };
    for (const Case& c : cases) {
        // A fresh target for each case keeps a partly filled result from causing duplicate errors
        // in the next.
        TokenFile file;
        std::string error;
        EXPECT_FALSE(ParseTokenFile(c.text, file, error)) << c.text;
        EXPECT_EQ(c.error, error) << c.text;
    }
}

TEST(TokenFile, SaveReplacesTheFileWholeAndLoadReadsItBack) {
    TempPath path("token");
    TokenFile first = RichFile();
    ASSERT_TRUE(SaveTokenFile(path.Get(), first));
    TokenFile second;
    // One default slot makes the second file far shorter than the first, so leftover text from the
    // first save would show up in the comparison.
    second.slots.emplace_back();
    ASSERT_TRUE(SaveTokenFile(path.Get(), second));

    TokenFile loaded;
    std::string error;
    ASSERT_TRUE(LoadTokenFile(path.Get(), loaded, error)) << error;
    ExpectSameFile(second, loaded);

    WIN32_FIND_DATAA found;
    // No match means no temporary file remains beside the target. found is filled only on a match,
    // and the failure message that reads it is built only then.
    HANDLE search = FindFirstFileA((path.Get() + ".*.tmp").c_str(), &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search) << "left behind: " << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST(TokenFile, LoadOfAMissingFileFails) {
    // Nothing is written to this path, so the load has no file to open.
    TempPath path("token");
    TokenFile file;
    std::string error;
    EXPECT_FALSE(LoadTokenFile(path.Get(), file, error));
    EXPECT_EQ("cannot read the file", error);
}

TEST(TokenFile, ReadCallLogSplitsLinesAndIsEmptyWithoutAFile) {
    TempPath path("log");
    EXPECT_THAT(ReadCallLog(path.Get()), ElementsAre());
    {
        // Binary mode keeps "\r\n" as written; text mode on Windows would turn it into "\r\r\n".
        // The inner scope closes the stream, flushing it before the log is read.
        std::ofstream out(path.Get(), std::ios::binary);
        out << "load\r\nC_Finalize reserved=null -> 0x00000190\r\n";
    }
    // The carriage returns are gone, and the final line end adds no empty third entry.
    EXPECT_THAT(ReadCallLog(path.Get()), ElementsAre("load", "C_Finalize reserved=null -> 0x00000190"));
}

}  // namespace
