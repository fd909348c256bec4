// The one-call reading of an object (token/AttributeBatch.h) against our software token,
// whose batch_answers switch makes it a module that keeps the rules, a strict older one, or
// one that breaks them. Whatever the module, every attribute must end as reading it alone
// says; the call log counts what that cost.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/PipedInput.h"
#include "testtoken/TokenFile.h"
#include "token/AttributeBatch.h"
#include "token/AttributeValue.h"
#include "token/CleanUpRun.h"
#include "token/posix/PosixTokenPlatform.h"

namespace {

using Bytes = std::vector<unsigned char>;

enum Handle : CK_OBJECT_HANDLE {
    kSmallCertificate = 1,  // everything fits
    kLargeCertificate,      // its value does not fit the first buffer
    kSecretKey,             // its value is sensitive
    kDataWithoutId,         // no CKA_ID
    kLongLabelKey,          // its label does not fit, and it has no value
};

Bytes Filled(std::size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

testtoken::Object MakeObject(CK_OBJECT_HANDLE handle, CK_OBJECT_CLASS objectClass, const std::string& label) {
    testtoken::Object object;
    object.handle = handle;
    object.objectClass = objectClass;
    object.id = Bytes{0x0a, static_cast<unsigned char>(handle)};
    object.label = label;
    object.isPrivate = false;
    return object;
}

testtoken::TokenFile TokenWith(const std::string& batchAnswers) {
    testtoken::TokenFile file;
    file.batchAnswers = batchAnswers;
    testtoken::Slot slot;
    slot.label = "Batch";
    slot.pin = "";
    file.slots.push_back(slot);
    testtoken::Object small = MakeObject(kSmallCertificate, CKO_CERTIFICATE, "small");
    small.value = Filled(700, 1);
    small.certificateCategory = 1;
    testtoken::Object large = MakeObject(kLargeCertificate, CKO_CERTIFICATE, "large");
    large.value = Filled(3000, 2);
    large.certificateCategory = 1;
    testtoken::Object secret = MakeObject(kSecretKey, CKO_SECRET_KEY, "secret");
    secret.value = Filled(32, 3);
    secret.sensitive.insert(CKA_VALUE);
    secret.attributes[CKA_KEY_TYPE] = testtoken::UlongBytes(CKK_AES);
    testtoken::Object data = MakeObject(kDataWithoutId, CKO_DATA, "settings");
    data.id.reset();
    data.value = Filled(10, 4);
    testtoken::Object key = MakeObject(kLongLabelKey, CKO_PUBLIC_KEY, std::string(200, 'k'));
    key.attributes[CKA_KEY_TYPE] = testtoken::UlongBytes(CKK_RSA);
    file.objects = {small, large, secret, data, key};
    return file;
}

struct Case {
    const char* answers;
    Handle object;
    // C_GetAttributeValue calls the read takes; 0: one for the batch, then each attribute alone
    // (two for one the object has, one for a refusal), as a module that is not trusted costs.
    int calls;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.answers << " object " << c.object; }

class AttributeBatchTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "velkor-batch-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
        setenv("AETPKSS1_TOKEN", (folder_ + "/token").c_str(), 1);
        setenv("AETPKSS1_LOG", LogPath().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("AETPKSS1_TOKEN");
        unsetenv("AETPKSS1_LOG");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string LogPath() const { return folder_ + "/calls.log"; }
    int ReadCalls() const {
        int calls = 0;
        for (const std::string& line : testtoken::ReadCallLog(LogPath())) calls += line.rfind("C_GetAttributeValue ", 0) == 0;
        return calls;
    }
    std::string folder_;
};

TEST_P(AttributeBatchTest, EndsAsEachAttributeReadAlone) {
    const Case& c = GetParam();
    ASSERT_TRUE(testtoken::SaveTokenFile(folder_ + "/token", TokenWith(c.answers)));
    PosixTokenPlatform platform(VELKOR_TESTTOKEN);
    CleanUpRun run(platform);
    ASSERT_EQ(run.LoadModule(), kClearSuccess);
    CK_SLOT_ID slot = 0;
    ASSERT_EQ(run.ChooseLastUsableSlot(slot), kClearSuccess);
    ASSERT_EQ(run.OpenSession(slot, false), kClearSuccess);

    const int before = ReadCalls();
    ObjectAttributes read;
    CK_RV rv = CKR_GENERAL_ERROR;
    ASSERT_EQ(ReadObjectAttributes(run.Module(), run.Session(), c.object, kPlanAttributes, kPlanAttributeCount, read, rv),
              kClearSuccess);
    EXPECT_EQ(rv, static_cast<CK_RV>(CKR_OK));
    const int calls = ReadCalls() - before;

    ASSERT_EQ(read.Size(), kPlanAttributeCount);
    int aloneCost = 1;
    for (std::size_t i = 0; i < kPlanAttributeCount; ++i) {
        const BatchAttribute& attribute = read[i];
        SCOPED_TRACE("attribute 0x" + std::to_string(attribute.type));
        EXPECT_EQ(attribute.type, kPlanAttributes[i]);
        std::unique_ptr<unsigned char[]> value;
        CK_ULONG length = 0;
        CK_RV alone = CKR_OK;
        ReadAttributeValue(run.Module(), run.Session(), c.object, attribute.type, value, length, alone);
        aloneCost += alone == CKR_OK ? 2 : 1;
        ASSERT_EQ(attribute.Present(), alone == CKR_OK);
        if (alone == CKR_OK) {
            EXPECT_EQ(Bytes(attribute.value.Data(), attribute.value.Data() + attribute.value.Size()),
                      Bytes(value.get(), value.get() + length));
        } else if (attribute.ownAnswer) {
            EXPECT_EQ(attribute.rv, alone);
        } else {
            // Only marked unavailable by a refusal that said "missing or secret": either is right.
            EXPECT_TRUE(attribute.rv == CKR_ATTRIBUTE_TYPE_INVALID || attribute.rv == CKR_ATTRIBUTE_SENSITIVE);
            EXPECT_TRUE(alone == CKR_ATTRIBUTE_TYPE_INVALID || alone == CKR_ATTRIBUTE_SENSITIVE);
        }
    }
    EXPECT_EQ(calls, c.calls != 0 ? c.calls : aloneCost);
}

// Every object here lacks some wanted attribute, so that each answer is a refusal or a lie.
INSTANTIATE_TEST_SUITE_P(
    ModuleAnswers, AttributeBatchTest,
    ::testing::Values(
        // Kept to the rules: a refusal for something missing or secret costs nothing more; what
        // a read that did not fit leaves unavailable is asked its length, then its value, each
        // in one call for all.
        Case{"standard", kSmallCertificate, 1}, Case{"standard", kSecretKey, 1}, Case{"standard", kDataWithoutId, 1},
        Case{"standard", kLargeCertificate, 1 + 1 + 1}, Case{"standard", kLongLabelKey, 1 + 1 + 1},
        // A module that tells the length of what did not fit: the rest is asked its length, then
        // the values are read in one call.
        Case{"too_small_length", kLargeCertificate, 1 + 1 + 1},
        // A strict module writes nothing when it refuses, and a module that breaks the rules is
        // not trusted: every attribute is read alone.
        Case{"strict", kSmallCertificate, 0}, Case{"strict", kLargeCertificate, 0}, Case{"strict", kSecretKey, 0},
        Case{"strict", kDataWithoutId, 0}, Case{"ok_unavailable", kSmallCertificate, 0},
        Case{"ok_unavailable", kSecretKey, 0}, Case{"ok_unavailable", kLongLabelKey, 0},
        Case{"ok_long", kLargeCertificate, 0}, Case{"ok_long", kLongLabelKey, 0}),
    [](const auto& info) { return std::string(info.param.answers) + "_object" + std::to_string(info.param.object); });

}  // namespace
